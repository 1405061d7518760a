#pragma once
#include <cstddef>
#include <cstdint>

// Each returns 0 and aborts when an invariant breaks.
int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size);
int FuzzLineEditor(const std::uint8_t* data, std::size_t size);
int FuzzReply(const std::uint8_t* data, std::size_t size);
int FuzzNumber(const std::uint8_t* data, std::size_t size);
int FuzzTelnet(const std::uint8_t* data, std::size_t size);
