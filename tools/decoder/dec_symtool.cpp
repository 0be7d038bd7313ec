// dec_symtool: builds a ".sym.bin" symbol image from a UTF-8 word list, and lists one.
//   dec_symtool build <words.txt> <out.sym.bin>
//   dec_symtool dump <in.sym.bin>
// The image holds CP949 names. Ids: 0 stays free (an arc without output), "#phi" is 1, the
// words follow in list order, then "#" and after it the other boundary symbols (list lines
// that start with "#"), so that the ids strictly between "#phi" and "#" are exactly the words.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Symbol.h"
#include "base/SysIo.h"
#include "ToolText.h"

static const char* kUsage =
    "usage: dec_symtool build <words.txt> <out.sym.bin>\n"
    "       dec_symtool dump <in.sym.bin>\n"
    "  build writes the symbol image of a UTF-8 word list (#phi 1, the words in list order, then #\n"
    "  and the other boundary symbols); dump lists an image's ids and names in UTF-8.\n";

static void printError(int code, const char* text) { fprintf(stderr, "dec_symtool: [%d] %s\n", code, text); }

// Reads the list into words and boundary symbols, CP949, without repeats and without the two
// symbols whose places are fixed.
static bool readWordList(const char* path, std::vector<std::string>* words, std::vector<std::string>* boundaries) {
  FILE* in = fopen(path, "r");
  if (!in) {
    fprintf(stderr, "dec_symtool: cannot open %s\n", path);
    return false;
  }
  std::set<std::string> seen = {"#phi", "#"};
  char* line = nullptr;
  size_t room = 0;
  int lineNo = 0;
  bool ok = true;
  while (ok && getline(&line, &room, in) >= 0) {
    lineNo++;
    std::string name = trimText(line), cp949;
    if (name.empty()) continue;
    if (!convertText("CP949", "UTF-8", name, &cp949)) {
      fprintf(stderr, "dec_symtool: %s:%d: not convertible from UTF-8 to CP949\n", path, lineNo);
      ok = false;
    } else if (seen.insert(cp949).second) {
      (cp949[0] == '#' ? boundaries : words)->push_back(cp949);
    }
  }
  free(line);
  fclose(in);
  return ok;
}

static int build(const char* listPath, const char* imagePath) {
  std::vector<std::string> words, boundaries;
  if (!readWordList(listPath, &words, &boundaries)) return 1;
  std::vector<std::string> ordered = {"#phi"};
  ordered.insert(ordered.end(), words.begin(), words.end());
  ordered.push_back("#");
  ordered.insert(ordered.end(), boundaries.begin(), boundaries.end());

  SymbolHashSet* set = createOrderedSymbolSet(ordered);
  if (!set) return 1;
  FILE* out = ufopen(imagePath, "wb");
  if (!out) fprintf(stderr, "dec_symtool: cannot create %s\n", imagePath);
  bool ok = out && saveSymbolHashSet(out, set, 0) == 0;
  if (out && ufclose(out) != 0) ok = false;
  freeSymbolHashSet(set);
  if (!ok) {
    fprintf(stderr, "dec_symtool: cannot write %s\n", imagePath);
    return 1;
  }
  printf("%zu symbols: #phi 1, words 2-%zu, # %zu\n", ordered.size(), words.size() + 1, words.size() + 2);
  return 0;
}

static int dump(const char* imagePath) {
  FILE* in = ufopen(imagePath, "rb");
  if (!in) {
    fprintf(stderr, "dec_symtool: cannot open %s\n", imagePath);
    return 1;
  }
  SymbolHashSet* set = createSymbolHashSet(64);
  int rc = set ? readSymbolHashSet(in, set, 0) : -1;
  ufclose(in);
  if (rc < 0) {
    fprintf(stderr, "dec_symtool: cannot read %s\n", imagePath);
    freeSymbolHashSet(set);
    return 1;
  }
  std::vector<std::pair<int, std::string>> symbols;
  for (int b = 0; b < set->bucketN; b++)
    for (const HashItem* item = set->buckets[b]; item; item = item->next)
      symbols.emplace_back(item->key, getSymbolName((const Symbol*)item->data));
  std::sort(symbols.begin(), symbols.end());
  for (auto& [id, name] : symbols) {
    std::string utf8;
    printf("%d\t%s\n", id, convertText("UTF-8", "CP949", name, &utf8) ? utf8.c_str() : name.c_str());
  }
  freeSymbolHashSet(set);
  return 0;
}

int main(int argc, char** argv) {
  setErrorHandleProc(printError);
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "build") == 0) return build(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  fputs(kUsage, stderr);
  return 2;
}
