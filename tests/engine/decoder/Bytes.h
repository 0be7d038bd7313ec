// Test helper: builds little-endian file images word by word, independently of the code
// under test, and reads files back whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct Bytes {
  std::vector<uint8_t> data;

  Bytes& i32(int32_t v) {
    for (int i = 0; i < 4; i++) data.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    return *this;
  }
  Bytes& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32((int32_t)u);
  }
  Bytes& raw(const std::string& s) {
    data.insert(data.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& words(std::initializer_list<int32_t> vs) {
    for (int32_t v : vs) i32(v);
    return *this;
  }
  // A name as the symbol file form holds it: its size with the NUL, then the bytes and NUL.
  Bytes& name(const std::string& s) {
    i32((int32_t)s.size() + 1);
    raw(s);
    data.push_back(0);
    return *this;
  }

  void write(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "wb");
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
};

inline std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back((uint8_t)c);
  fclose(f);
  return out;
}
