#pragma once
#include <string>

namespace grelm {

// Every answer of the run and the few values derived from them. Texts start empty, numbers at 0.
struct ApplicationRecord {
  std::string docReadReply;
  std::string requirementsReply;
  std::string memberReply;
  std::string formFileName;
  std::string applyingReply;
  std::string vendorReply;
  std::string vendorProduct;

  std::string northAmericaReply;
  std::string sysopName;
  std::string coSysopName;
  std::string streetAddress;
  std::string city;
  std::string stateProvince;
  std::string postalCode;
  std::string homePhone;
  std::string workPhone;
  std::string personalConfirmReply;

  std::string trademarkReply;
  std::string thePrefixReply;
  std::string bbsName;
  std::string bbsCity;
  std::string bbsState;
  std::string bbsPhone;
  std::string nodeCount;
  float softwareChoice = 0.0f;
  std::string softwareName;
  float operationChoice = 0.0f;
  std::string operationLength;

  std::string hstReply;
  std::string hayesUltraReply;
  std::string hayesVSeriesReply;
  std::string other9600Reply;
  std::string supports9600;
  std::string baud300Reply;
  std::string baud1200Reply;
  std::string baud2400Reply;
  std::string v32Reply;
  std::string v32bisReply;
  std::string errorCorrectionReply;
  std::string compressionReply;
  std::string bbsConfirmReply;

  std::string description;
  std::string hubName;
};

// Replies are upper-cased as they are taken, so these are the only spellings of yes and no.
inline bool IsYes(const std::string& reply) { return reply == "Y"; }
inline bool IsNo(const std::string& reply) { return reply == "N"; }
inline bool IsYesOrNo(const std::string& reply) { return IsYes(reply) || IsNo(reply); }

}  // namespace grelm
