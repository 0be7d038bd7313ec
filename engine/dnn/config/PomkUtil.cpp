// Text, file-name and report helpers of the toolkit's tools.
#include "PomkUtil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kLineBytes = 5000;

bool blankAfterTrim(const char* line) {
  for (const char* p = line; *p; p++)
    if (!isspace((unsigned char)*p)) return false;
  return true;
}

std::string partName(const char* listFile, const char* tag, int i) {
  return std::string(listFile) + "." + tag + "." + std::to_string(i) + ".lst";
}

}  // namespace

void showFrameResult(double N, double H) {
  printf("\n-------------------- Overall Results ----------------------\n");
  printf(" FRAME: %%Correct=%.2lf [H=%.0lf, S=%.0lf, N=%.0lf]\n", 100.0 * H / N, H, N - H, N);
  printf("-----------------------------------------------------------\n\n");
  fflush(stdout);
}

void getElapsedTime(const char* label, float msec, char* buf) {
  float s = msec / 1000.0f;
  if (s > 60)
    sprintf(buf, " %s : %d (min) %d (sec) :", label, (int)(s / 60), (int)s % 60);
  else
    sprintf(buf, " %s : %f (sec) :", label, s);
}

void showElapsedTime(const char* label, float msec, int newline) {
  std::vector<char> buf(strlen(label) + 128);
  getElapsedTime(label, msec, buf.data());
  fputs(buf.data(), stderr);
  if (newline) fputc('\n', stderr);
  fflush(stderr);
}

int countNoLinesInFile(const char* file) {
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "countNoLinesInFile: file open error : %s\n", file);
    return -1;
  }
  char line[kLineBytes];
  int n = 0;
  while (fgets(line, sizeof line, fp))
    if (!blankAfterTrim(line)) n++;
  fclose(fp);
  return n;
}

int divideFileListExt(const char* listFile, const char* tag, int n) {
  int L = countNoLinesInFile(listFile);
  if (L < 0) return -1;
  if (n <= 0 || L < n) {
    fprintf(stderr, "divideFileListExt: num_line %d is smaller than num_proc %d\n", L, n);
    return -1;
  }
  FILE* in = fopen(listFile, "r");
  if (!in) {
    fprintf(stderr, "divideFileListExt: file open error : %s\n", listFile);
    return -1;
  }
  char line[kLineBytes];
  int rc = 0;
  for (int part = 0; part < n && rc == 0; part++) {
    std::string name = partName(listFile, tag, part);
    FILE* out = fopen(name.c_str(), "w");
    if (!out) {
      fprintf(stderr, "divideFileListExt: cannot create %s\n", name.c_str());
      rc = -1;
      break;
    }
    int share = L / n + (part < L % n ? 1 : 0);
    bool last = part == n - 1;
    for (int i = 0; (last || i < share) && fgets(line, sizeof line, in); i++) fputs(line, out);
    if (fclose(out) != 0) rc = -1;
  }
  fclose(in);
  return rc;
}

int divideFileList(const char* listFile, int n) { return divideFileListExt(listFile, "scriptDNN", n); }

void removeDividedFileList(const char* listFile, int n) {
  for (int i = 0; i < n; i++) remove(partName(listFile, "scriptDNN", i).c_str());
}

int checkNcountFilesInMLF(const char* file) {
  FILE* fp = fopen(file, "r");
  if (!fp) {
    fprintf(stderr, "checkNcountFilesInMLF: file open error : %s\n", file);
    return -1;
  }
  char line[kLineBytes], word[kLineBytes];
  bool mlf = fgets(line, sizeof line, fp) && sscanf(line, "%4999s", word) == 1 && strcmp(word, "#!MLF!#") == 0;
  int n = 0;
  while (mlf && fgets(line, sizeof line, fp))
    if (strchr(line, '"')) n++;
  fclose(fp);
  return mlf ? n : countNoLinesInFile(file);
}

void trimRightSpace(char* text) {
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) text[--n] = '\0';
}

char* skipLeftSpace(char* text) {
  if (!*text) return text;
  while (*text && isspace((unsigned char)*text)) text++;
  if (*text) return text;
  fprintf(stderr, "skipLeftSpace: empty string\n");
  return nullptr;
}

int toupperStrInfo(char* text) {
  trimRightSpace(text);
  for (char* p = text; *p; p++) *p = (char)toupper((unsigned char)*p);
  return 0;
}

void removeExtFromFName(char* dst, const char* name) {
  const char* dot = strrchr(name, '.');
  size_t n = dot ? (size_t)(dot - name) : strlen(name);
  memmove(dst, name, n);
  dst[n] = '\0';
}

void extractFNameOnly(char* dst, const char* name) {
  const char* slash = strrchr(name, '/');
  memmove(dst, slash ? slash + 1 : name, strlen(slash ? slash + 1 : name) + 1);
}

void extractPathName(char* dst, const char* name) {
  const char* slash = strrchr(name, '/');
  if (!slash) {
    strcpy(dst, ".");
    return;
  }
  size_t n = (size_t)(slash - name);
  memmove(dst, name, n);
  dst[n] = '\0';
}

char* setFileNameDNNConfig(const char* name) {
  char* copy = (char*)malloc(strlen(name) + 1);
  if (copy) strcpy(copy, name);
  return copy;
}

int getFNames4Copy(FILE* fp, char* src, char* dst) {
  char line[1024];
  do {
    if (!fgets(line, sizeof line, fp)) return 1;
    trimRightSpace(line);
  } while (!line[0]);
  char extra[1024];
  int n = sscanf(line, "%1023s %1023s %1023s", src, dst, extra);
  if (n != 2) {
    fprintf(stderr, "getFNames4Copy: [%s] (actual=%d) (ref: srcFn dstFn)\n", line, n < 0 ? 0 : n);
    exit(-1);
  }
  return 0;
}
