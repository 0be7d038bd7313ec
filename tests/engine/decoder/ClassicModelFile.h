// Test helper: writes classic acoustic model files from a small description, in the V21
// layout with 8-byte references or headerless version 32 with 4-byte references.
#pragma once

#include <vector>

#include "Bytes.h"

struct ModelDesc {
  struct SVecD {
    std::vector<float> means, vars;
  };
  struct PDFD {
    float gconst, weight;
    std::vector<int> svecs;
  };
  struct HMMD {
    int transP;
    std::vector<int> gmms;
  };
  std::vector<SVecD> svecs;
  std::vector<PDFD> pdfs;
  std::vector<std::vector<int>> gmms;
  std::vector<std::vector<float>> transPs;
  std::vector<HMMD> hmms;
};

struct ModelWriter {
  bool v21 = true;
  int width = 8;
  Bytes out;

  void ref(int index) {
    out.i32(index);
    if (width == 8) out.i32(0);
  }
  // One chunk: fixed-size form when all records are equal, else per-record sizes (V21 only).
  void chunk(const std::vector<Bytes>& records) {
    bool equal = true;
    for (auto& r : records) equal = equal && r.data.size() == records[0].data.size();
    if (v21) out.i32(equal ? 1 : 2);
    out.i32((int)records.size());
    if (equal) {
      out.i32(records.empty() ? 0 : (int)records[0].data.size());
    } else {
      for (auto& r : records) out.i32((int)r.data.size());
    }
    for (auto& r : records) out.data.insert(out.data.end(), r.data.begin(), r.data.end());
  }
  Bytes refs(const std::vector<int>& indices) {
    Bytes saved = out;
    out = Bytes();
    for (int i : indices) ref(i);
    Bytes result = out;
    out = saved;
    return result;
  }

  Bytes write(const ModelDesc& m) {
    out = Bytes();
    if (v21) out.words({33, 0, 0, 0, 1});
    std::vector<Bytes> records;
    for (auto& s : m.svecs) {
      Bytes r;
      r.words({0, 0, (int)s.means.size()});
      for (size_t i = 0; i < s.means.size(); i++) r.f32(s.means[i]).f32(s.vars[i]);
      records.push_back(r);
    }
    chunk(records);
    records.clear();
    for (auto& p : m.pdfs) {
      Bytes r;
      r.f32(p.gconst).f32(p.weight).i32((int)p.svecs.size());
      Bytes rs = refs(p.svecs);
      r.data.insert(r.data.end(), rs.data.begin(), rs.data.end());
      records.push_back(r);
    }
    chunk(records);
    records.clear();
    for (auto& g : m.gmms) {
      Bytes r;
      r.words({0, 0, (int)g.size()});
      Bytes rs = refs(g);
      r.data.insert(r.data.end(), rs.data.begin(), rs.data.end());
      records.push_back(r);
    }
    chunk(records);
    records.clear();
    for (auto& t : m.transPs) {
      Bytes r;
      r.i32((int)t.size());
      for (float v : t) r.f32(v);
      records.push_back(r);
    }
    chunk(records);
    records.clear();
    for (auto& h : m.hmms) {
      Bytes r;
      r.i32((int)h.gmms.size());
      std::vector<int> all{h.transP};
      all.insert(all.end(), h.gmms.begin(), h.gmms.end());
      Bytes rs = refs(all);
      r.data.insert(r.data.end(), rs.data.begin(), rs.data.end());
      records.push_back(r);
    }
    chunk(records);
    return out;
  }
};
