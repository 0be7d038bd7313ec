// Joins networks trained apart on the same features and classes into one network that scores as
// their ensemble: side by side in every hidden layer, and one output layer over all of them whose
// inputs are the mean of the members' (a softmax of the mean is the normalised geometric mean of
// the members' posteriors). The server and the decoder load it like any other network.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/PomkDNN.h"
#include "nnet/PomkDeepNNet.h"

namespace {

const char* kUsage =
    "usage: dnn_join --out PREFIX MEMBER_PREFIX MEMBER_PREFIX...\n"
    "  reads each MEMBER_PREFIX.bin, networks of plain fully connected layers with the same input,\n"
    "  the same number of layers, the same activations and the same softmax outputs, and writes\n"
    "  PREFIX.bin: each hidden layer as wide as the members' together, each member's units seeing\n"
    "  only its own units below, and an output layer that takes the mean of the members'.\n"
    "  The members must share their normalisation file and prior, which serve the joined network.\n";

struct Member {
  std::string prefix;
  _DNNSTRUCTCFG* net = nullptr;
};

void release(_DNNSTRUCTCFG* s) {
  if (!s) return;
  deleteDeepNNetModel(s);
  freeDNNCFG(s);
}

_DNNSTRUCTCFG* readNetwork(const std::string& prefix) {
  _DNNSTRUCTCFG* s = readDeepNNetModelStructure(prefix.c_str());
  if (!s) return nullptr;
  if (initDNNModelExt(s, prefix.c_str()) < 0) {
    release(s);
    return nullptr;
  }
  return s;
}

// The first member's shape is the rule; one line names the first member that breaks it.
bool sameShape(const std::vector<Member>& members) {
  const _DNNSTRUCTCFG* first = members[0].net;
  for (const Member& m : members) {
    const _DNNSTRUCTCFG* s = m.net;
    const char* fault = nullptr;
    if (s->numLayer < 2) fault = "has no hidden layer";
    else if (s->numLayer != first->numLayer) fault = "has another number of layers";
    else if (s->inCfg.FEATDIM != first->inCfg.FEATDIM || s->inCfg.WIN != first->inCfg.WIN) fault = "takes another input";
    for (int k = 0; !fault && k < s->numLayer; k++) {
      const _NNETLAYCFG& L = s->layers[k];
      bool last = k + 1 == s->numLayer;
      if (L.layKind != NNET_LAYER) fault = "has a layer that is not plain fully connected";
      else if (L.actKind != first->layers[k].actKind || (last && L.actKind != ACT_SOFTMAX))
        fault = "has other activations (the output must be a softmax)";
      else if (last && L.NUMNODE != first->layers[k].NUMNODE) fault = "has another number of outputs";
    }
    if (fault) {
      fprintf(stderr, "dnn_join: %s.bin %s; the first member is %s.bin\n", m.prefix.c_str(), fault, members[0].prefix.c_str());
      return false;
    }
  }
  return true;
}

// The joined structure: the first member's hyper-parameters, hidden layers as wide as all.
_DNNSTRUCTCFG* makeJoined(const std::vector<Member>& members) {
  const _DNNSTRUCTCFG* first = members[0].net;
  _DNNSTRUCTCFG* s = createDNNSTRUCTConfig(first->numLayer);
  if (!s) return nullptr;
  s->inCfg = first->inCfg;
  for (int k = 0; k < first->numLayer; k++) {
    _NNETLAYCFG& L = s->layers[k];
    const _NNETLAYCFG& F = first->layers[k];
    L.layKind = NNET_LAYER;
    L.actKind = F.actKind;
    L.LRATE = F.LRATE;
    L.WGTSTD = F.WGTSTD;
    L.BIASSTD = F.BIASSTD;
    L.PRECONALPHA = F.PRECONALPHA;
    L.PRECONMAXS = F.PRECONMAXS;
    L.NUMNODE = 0;
    if (k + 1 == first->numLayer) L.NUMNODE = F.NUMNODE;
    else
      for (const Member& m : members) L.NUMNODE += m.net->layers[k].NUMNODE;
  }
  if (arrangeDNNSTRUCTConfig(s) < 0 || initDNNModelExt(s, nullptr) < 0) {
    release(s);
    return nullptr;
  }
  return s;
}

// Weights are stored a row per unit (W[unit * inputs + input]). A member's hidden units sit at
// its offset among the joined units and see its own units of the layer below (all inputs in the
// first layer); every output sees all members' units with weight 1/n and the mean of the biases.
void fillJoined(const std::vector<Member>& members, _DNNSTRUCTCFG* joined) {
  int layers = joined->numLayer;
  float share = 1.0f / (float)members.size();
  for (int k = 0; k < layers; k++) {
    esNNet* J = joined->nets[k];
    bool last = k + 1 == layers;
    std::memset(J->W, 0, sizeof(float) * (size_t)J->nVis * J->nHid);
    if (last) std::memset(J->hBias, 0, sizeof(float) * J->nHid);
    int unitAt = 0, inputAt = 0;
    for (const Member& m : members) {
      const esNNet* M = m.net->nets[k];
      for (int u = 0; u < M->nHid; u++) {
        int row = last ? u : unitAt + u;
        for (int i = 0; i < M->nVis; i++) {
          float w = M->W[(size_t)u * M->nVis + i];
          J->W[(size_t)row * J->nVis + (k == 0 ? i : inputAt + i)] = last ? share * w : w;
        }
        J->hBias[row] = last ? J->hBias[row] + share * M->hBias[u] : M->hBias[u];
      }
      unitAt += M->nHid;
      inputAt += M->nVis;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 5 || strcmp(argv[1], "--out") != 0) {
    fputs(kUsage, stderr);
    return 2;
  }
  std::string out = argv[2];
  std::vector<Member> members;
  bool ok = true;
  for (int i = 3; ok && i < argc; i++) {
    members.push_back({argv[i], readNetwork(argv[i])});
    ok = members.back().net != nullptr;
  }
  _DNNSTRUCTCFG* joined = ok && sameShape(members) ? makeJoined(members) : nullptr;
  if (joined) {
    fillJoined(members, joined);
    ok = saveDeepNNetModel(out.c_str(), joined) == 0;
  }
  ok = ok && joined;
  release(joined);
  for (Member& m : members) release(m.net);
  return ok ? 0 : 1;
}
