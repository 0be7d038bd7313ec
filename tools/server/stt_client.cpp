// stt_client: one call to the speech-to-text server. Connects to TCP port 12345, reads the UDP
// port the server announces and streams 16-bit 8 kHz mono PCM to it in 640-byte datagrams (a raw
// file as it is, a WAV file's samples without its header), then keeps the call open a moment so
// that the server can finish recognising.
//
//   stt_client [-h HOST] [-d MILLISECONDS_PER_DATAGRAM] [-w SECONDS_BEFORE_HANGING_UP] file.raw|file.wav
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "call_audio.h"
#include "tool_options.h"

static const int kTcpPort = 12345;
static const int kDatagramBytes = 640;

static const char* kUsage =
    "usage: stt_client [-h HOST] [-d MS] [-w S] FILE\n"
    "  Calls the speech-to-text server on HOST (an IPv4 address, default 127.0.0.1), TCP port 12345,\n"
    "  and streams FILE to the UDP port it announces in 640-byte datagrams, one every MS\n"
    "  milliseconds (default 40), then waits S seconds (default 3) before hanging up.\n"
    "  FILE is raw 16-bit 8 kHz mono PCM, or a WAV file of that kind, whose samples are sent without\n"
    "  the header; a WAV file of another rate, channel count or coding is refused.\n";

static int readPort(int tcp)
{
    std::string line;
    char c;
    while (line.size() < 16 && recv(tcp, &c, 1, 0) == 1 && c != '\n')
        line += c;
    return line.empty() ? -1 : atoi(line.c_str());
}

int main(int argc, char** argv)
{
    const char* host = "127.0.0.1";
    int delay_ms = 40;
    int wait_s = 3;
    const char* file = nullptr;
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char* key = argv[i];
        bool option = strcmp(key, "-h") == 0 || strcmp(key, "-d") == 0 || strcmp(key, "-w") == 0;
        if (option) {
            const char* value = optionValue("stt_client", argc, argv, &i);
            if (!value)
                return 2;
            if (strcmp(key, "-h") == 0)
                host = value;
            else if (!wholeOption("stt_client", key, value, 0, 3600, strcmp(key, "-d") == 0 ? &delay_ms : &wait_s))
                return 2;
        } else if (key[0] == '-') {
            fprintf(stderr, "stt_client: unknown option %s (see --help)\n", key);
            return 2;
        } else if (file) {
            fprintf(stderr, "stt_client: one file per call, not %s and %s\n", file, key);
            return 2;
        } else
            file = key;
    }
    if (!file) {
        fputs(kUsage, stderr);
        return 2;
    }
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kTcpPort);
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        fprintf(stderr, "stt_client: -h %s is not an IPv4 address\n", host);
        return 2;
    }
    std::vector<char> pcm;
    if (!readCallAudio("stt_client", file, pcm))
        return 1;

    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    if (tcp < 0 || connect(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        fprintf(stderr, "stt_client: cannot connect to %s port %d: %s\n", host, kTcpPort, strerror(errno));
        return 1;
    }
    int port = readPort(tcp);
    if (port <= 0) {
        fprintf(stderr, "stt_client: the server announced no port\n");
        return 1;
    }
    printf("stt_client: UDP port %d, sending %zu bytes\n", port, pcm.size());
    fflush(stdout);

    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int sent = 0;
    for (size_t at = 0; at < pcm.size(); at += kDatagramBytes) {
        size_t n = pcm.size() - at < static_cast<size_t>(kDatagramBytes) ? pcm.size() - at : kDatagramBytes;
        if (sendto(udp, pcm.data() + at, n, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
            perror("stt_client: sendto");
            break;
        }
        ++sent;
        usleep(static_cast<useconds_t>(delay_ms) * 1000);
    }
    printf("stt_client: %d datagrams sent\n", sent);
    fflush(stdout);
    sleep(static_cast<unsigned>(wait_s));
    close(udp);
    close(tcp);
    return 0;
}
