#include "console/where.h"

#include <cstdio>
#include <cstring>

namespace grelm {

void FormatWhere(const Where& where, char out[10]) {
  // FNV-1a of the base name, folded to 16 bits: stable across build directories.
  const char* name = where.file ? where.file : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  std::uint32_t hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  unsigned segment = (hash ^ (hash >> 16)) & 0xFFFFu;
  std::snprintf(out, 10, "%04X:%04X", segment, where.line & 0xFFFFu);
}

}  // namespace grelm
