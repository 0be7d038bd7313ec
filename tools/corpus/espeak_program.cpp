// The espeak-ng program run for one text, its WAV output read from a pipe.
#include "espeak_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

// The samples and rate of a WAV stream of 16-bit mono samples. espeak-ng writing to a pipe cannot
// go back to fill in the data chunk's size: the data runs to the end of the stream.
Spoken readWav(const std::string& bytes) {
  Spoken s;
  size_t fmt = bytes.find("fmt "), data = bytes.find("data");
  if (bytes.compare(0, 4, "RIFF") != 0 || fmt == std::string::npos || data == std::string::npos ||
      fmt + 16 > bytes.size() || data + 8 > bytes.size())
    return s;
  uint32_t rate = 0;
  memcpy(&rate, bytes.data() + fmt + 12, 4);
  s.rate = (int)rate;
  s.pcm.resize((bytes.size() - data - 8) / 2);
  memcpy(s.pcm.data(), bytes.data() + data + 8, s.pcm.size() * 2);
  return s;
}

}  // namespace

Spoken speakWithEspeakProgram(const SpeechAsk& ask, const std::string& variant) {
  std::string voice = ask.language + (variant.empty() ? "" : "+" + variant);
  std::string rate = std::to_string(ask.rate), pitch = std::to_string(ask.pitch);
  std::string text = ask.flat ? "<speak><prosody range=\"x-low\">" + ask.text + "</prosody></speak>" : ask.text;
  std::vector<const char*> argv = {"espeak-ng", "-v", voice.c_str(), "-s", rate.c_str(), "-p", pitch.c_str()};
  if (ask.flat) argv.push_back("-m");
  argv.insert(argv.end(), {"--stdout", text.c_str(), nullptr});
  auto fail = [&](const std::string& why) {
    return std::runtime_error("the espeak-ng program cannot speak \"" + ask.text + "\" in the voice " + voice + ": " +
                              why);
  };
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw fail(strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "espeak-ng", &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) bytes.append(buffer, n);
    else if (errno != EINTR) break;
  }
  close(out[0]);
  if (spawned != 0) throw fail(strerror(spawned));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) throw fail("it was ended by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) throw fail("it ended with status " + std::to_string(WEXITSTATUS(status)));
  Spoken s = readWav(bytes);
  if (s.rate <= 0 || s.pcm.empty()) throw fail("it wrote no WAV samples");
  return s;
}
