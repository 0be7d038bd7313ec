// dec_netbuild: the network compiler. From a phone list, a UTF-8 pronunciation lexicon and a
// grammar it writes the recognition images of a DNN-scored monophone model:
//   dec_netbuild --phones phones.txt --lexicon lexicon.txt (--loop | --grammar FILE) --out DIR
//                [--name stt_release] [--work DIR]
// DIR/NAME.sfsm.bin (the network), DIR/NAME.sym.bin (word names in CP949) and DIR/NAME.sam.bin
// (3 states per phone; state s of phone i, the i-th line of the phone list, is scored by DNN
// output 3i + s). Beside the words every network holds a path of silence alone, so that a call
// heard as no speech gives no word; the search settings' NO_WORD_PENALTY weighs it. The road is
// the decoder's own: the network builder's input files (phone file, context table, pronunciation
// database) and a classic model file are written into a work directory (removed afterwards
// unless --work names one), the builder makes the network and the converters write the images.
// On any fault DIR is left as it was.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/Error.h"
#include "network/Lattice.h"
#include "NetCompile.h"
#include "NetInput.h"
#include "netbuild/NetworkBuilder.h"
#include "base/Symbol.h"
#include "Vorel.h"
#include "tool_options.h"

namespace fs = std::filesystem;

static void printError(int code, const char* text) { fprintf(stderr, "dec_netbuild: [%d] %s\n", code, text); }

static const char* kUsage =
    "usage: dec_netbuild --phones phones.txt --lexicon lexicon.txt (--loop | --grammar FILE) --out DIR\n"
    "                    [--word-penalty P] [--filler-penalty P] [--name stt_release] [--work DIR]\n"
    "  --phones   one phone a line, the first \"sil\"; phone i has DNN outputs 3i, 3i+1, 3i+2\n"
    "  --lexicon  UTF-8 lines \"WORD PH1 PH2 ...\"; \"#\" starts a comment line\n"
    "  --loop     any sequence of lexicon words, optional silence between and around them\n"
    "  --grammar  one allowed word sequence a line, optional silence between and around words\n"
    "             (either network also holds a path of silence alone, weighed by NO_WORD_PENALTY)\n"
    "  --out      directory of NAME.sfsm.bin, NAME.sym.bin and NAME.sam.bin\n"
    "  --word-penalty  weight of the arc that ends every word (-10000 to 10000, default 0): a\n"
    "             negative one makes each word cost that much, fewer words are inserted in noise and\n"
    "             more dropped; LM_WEIGHT scales it as SPARAM_INS_PENALTY would, which the server\n"
    "             reads but never applies\n"
    "  --filler-penalty  weight of the arc into every hesitation (phone \"fil\", where the phone\n"
    "             list has it; -10000 to 10000, default 0): a negative one makes each cost that much,\n"
    "             fewer of a caller's words are heard as a hesitation and more hesitations as words\n"
    "  --work     keep the builder's input files and the classic model file there\n";

struct Options {
  const char *phones = nullptr, *lexicon = nullptr, *grammar = nullptr, *out = nullptr, *work = nullptr;
  const char* name = "stt_release";
  bool loop = false;
  float wordPenalty = 0, fillerPenalty = 0;
};

static bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    std::string key = argv[i];
    if (key == "--loop") {
      o->loop = true;
      continue;
    }
    if (key == "--word-penalty" && i + 1 < argc) {
      // As the search's INS_PENALTY: the recogniser refuses a network of heavier weights.
      if (!numberOption("dec_netbuild", key, argv[++i], NumberRange().from(-1e4).to(1e4), &o->wordPenalty))
        return false;
      continue;
    }
    if (key == "--filler-penalty" && i + 1 < argc) {
      if (!numberOption("dec_netbuild", key, argv[++i], NumberRange().from(-1e4).to(1e4), &o->fillerPenalty))
        return false;
      continue;
    }
    const char** value = key == "--phones"    ? &o->phones
                         : key == "--lexicon" ? &o->lexicon
                         : key == "--grammar" ? &o->grammar
                         : key == "--out"     ? &o->out
                         : key == "--name"    ? &o->name
                         : key == "--work"    ? &o->work
                                              : nullptr;
    if (!value || i + 1 == argc) return false;
    *value = argv[++i];
  }
  bool plainName = *o->name && !strchr(o->name, '/');
  return o->phones && o->lexicon && o->out && plainName && (o->loop != (o->grammar != nullptr));
}

// The work directory: the one named, or a fresh temporary one that is removed at the end.
struct WorkDir {
  fs::path path;
  bool temporary = false;
  bool make(const char* named) {
    std::error_code error;
    if (named) {
      path = named;
      fs::create_directories(path, error);
    } else {
      std::string pattern = (fs::temp_directory_path(error) / "dec_netbuild.XXXXXX").string();
      temporary = mkdtemp(pattern.data()) != nullptr;
      path = pattern;
      if (!temporary) error = std::make_error_code(std::errc::io_error);
    }
    if (error) fprintf(stderr, "dec_netbuild: cannot make the work directory %s\n", path.c_str());
    return !error;
  }
  std::string file(const char* name) const { return (path / name).string(); }
  ~WorkDir() {
    std::error_code ignored;
    if (temporary) fs::remove_all(path, ignored);
  }
};

// The three images are written into a staging directory in DIR's nearest existing ancestor
// (renames then stay on one file system) until all are written and load as a recogniser. Then
// DIR is made if missing and the new set takes the place of the old: the images DIR holds are
// first moved aside and come back when any rename fails, so DIR holds the old set or the new
// one, and a DIR made for a set that did not arrive goes again.
struct Outputs {
  fs::path dir, staging;
  std::string name;
  bool staged = false;
  Outputs(const char* out, const char* base) : dir(out), name(base) {}
  bool stage() {
    std::error_code error;
    fs::path ancestor = fs::absolute(dir, error);
    while (!error && !fs::exists(ancestor, error) && ancestor.has_parent_path() && ancestor != ancestor.parent_path())
      ancestor = ancestor.parent_path();
    std::string pattern = (ancestor / ".dec_netbuild.XXXXXX").string();
    staged = !error && fs::is_directory(ancestor, error) && mkdtemp(pattern.data()) != nullptr;
    staging = pattern;
    if (!staged) fprintf(stderr, "dec_netbuild: cannot make the directory %s\n", dir.c_str());
    return staged;
  }
  std::string file(int i) const { return name + (i == 0 ? ".sfsm.bin" : i == 1 ? ".sym.bin" : ".sam.bin"); }
  std::string placed(int i) const { return (dir / file(i)).string(); }
  std::string fresh(int i) const { return (staging / file(i)).string(); }
  std::string aside(int i) const { return (staging / ("old" + file(i))).string(); }
  std::string network() const { return fresh(0); }
  std::string symbols() const { return fresh(1); }
  std::string model() const { return fresh(2); }
  bool loadable() const {
    Vorel* rec = createSVorel(model().c_str(), network().c_str(), symbols().c_str());
    freeSVorel(rec);
    setGlobalSymbolSet(nullptr);
    if (!rec) fprintf(stderr, "dec_netbuild: the images do not load as a recogniser\n");
    return rec != nullptr;
  }
  bool commit() const {
    std::error_code error;
    bool made = !fs::exists(dir, error) && fs::create_directories(dir, error);
    if (error) {
      fprintf(stderr, "dec_netbuild: cannot make the directory %s\n", dir.c_str());
      return false;
    }
    bool old[3] = {false, false, false};
    int in = 0;
    for (int i = 0; i < 3 && !error; i++) {
      std::error_code missing;  // a file that is not there is no error here
      old[i] = fs::exists(fs::symlink_status(placed(i), missing));
      if (old[i]) fs::rename(placed(i), aside(i), error);
      if (error) old[i] = false;
    }
    for (; in < 3 && !error; in++) fs::rename(fresh(in), placed(in), error);
    if (!error) return true;
    fprintf(stderr, "dec_netbuild: cannot write %s; the images there stay as they were\n", dir.c_str());
    std::error_code ignored;
    for (int i = 0; i < in - 1; i++) fs::rename(placed(i), fresh(i), ignored);
    for (int i = 0; i < 3; i++)
      if (old[i]) fs::rename(aside(i), placed(i), ignored);
    if (made) fs::remove(dir, ignored);
    return false;
  }
  ~Outputs() {
    std::error_code ignored;
    if (staged) fs::remove_all(staging, ignored);
  }
};

static bool compile(const Options& o, const std::vector<std::string>& phones, const Lexicon& lexicon,
                    const WordGraph& graph) {
  WorkDir work;
  if (!work.make(o.work)) return false;
  std::string phoneFile = work.file("phones.bin"), contextFile = work.file("context.bin"),
              pronFile = work.file("pron.bin"), modelFile = work.file("model.am");
  if (!writePhoneFile(phoneFile.c_str(), phones) || !writeContextFile(contextFile.c_str(), (int)phones.size()) ||
      !writePronunciationDB(pronFile.c_str(), lexicon) || !writeClassicModel(modelFile.c_str(), (int)phones.size()))
    return false;
  NetworkBuilder* builder = createNetBuilder(phoneFile.c_str(), contextFile.c_str());
  Lattice* net = builder ? buildGrammarNetwork(builder, pronFile.c_str(), graph, boundarySymbolId(lexicon),
                                               noWordSymbolId(lexicon), o.wordPenalty, o.fillerPenalty)
                         : nullptr;
  freeNetBuilder(builder);
  if (!net) return false;
  int states = net->states->idCounter, arcs = getLArcN(net);

  Outputs images(o.out, o.name);
  bool ok = images.stage() && saveNetworkImage(images.network().c_str(), net) &&
            saveSymbolImage(images.symbols().c_str(), lexicon) &&
            saveModelImage(images.model().c_str(), modelFile.c_str()) && images.loadable() && images.commit();
  freeLattice(net);
  if (!ok) return false;
  printf("dec_netbuild: %zu phones (%zu DNN outputs), %zu words, %d states, %d arcs -> %s/%s.*\n", phones.size(),
         3 * phones.size(), lexicon.words.size(), states, arcs, o.out, o.name);
  return true;
}

int main(int argc, char** argv) {
  setErrorHandleProc(printError);
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::string> phones;
  Lexicon lexicon;
  WordGraph graph;
  if (!readPhoneList("dec_netbuild", options.phones, &phones) || !readLexicon(options.lexicon, phones, &lexicon)) return 1;
  if (options.loop)
    makeLoopGrammar(lexicon, &graph);
  else if (!readGrammar(options.grammar, lexicon, &graph))
    return 1;
  return compile(options, phones, lexicon, graph) ? 0 : 1;
}
