// The files of a corpus_make command, and the folders they go in.
#include "corpus_outputs.h"

#include <filesystem>

#include "corpus_options.h"

namespace fs = std::filesystem;

bool makeFolder(const std::string& dir) {
  std::error_code error;
  if (dir.empty() || fs::is_directory(dir, error)) return true;
  fs::create_directories(dir, error);
  return fs::is_directory(dir, error) || refuse("cannot make the folder " + dir);
}

Outputs::~Outputs() {
  for (File& f : files_) {
    if (f.fp) fclose(f.fp);
    std::error_code error;
    if (!kept_ && fs::is_regular_file(fs::symlink_status(f.path, error))) fs::remove(f.path, error);
  }
}

Outputs::File* Outputs::create(const std::string& path) {
  if (!makeFolder(fs::path(path).parent_path().string())) return nullptr;
  files_.push_back({path, fopen(path.c_str(), "wb")});
  if (!files_.back().fp) {
    refuse("cannot write " + path);
    files_.pop_back();
    return nullptr;
  }
  return &files_.back();
}

bool Outputs::write(File* f, const void* data, size_t bytes) {
  return fwrite(data, 1, bytes, f->fp) == bytes || refuse("cannot write " + f->path);
}

bool Outputs::close(File* f) {
  bool ok = !ferror(f->fp);
  ok = fclose(f->fp) == 0 && ok;
  f->fp = nullptr;
  return ok || refuse("cannot write " + f->path);
}

bool Outputs::closeAll() {
  for (File& f : files_)
    if (f.fp && !close(&f)) return false;
  return true;
}

bool writeAudio(Outputs* outputs, const std::string& path, const std::vector<short>& audio) {
  Outputs::File* f = outputs->create(path);
  return f && Outputs::write(f, audio.data(), audio.size() * sizeof(short)) && Outputs::close(f);
}
