// stt_client: one call to the speech-to-text server. Connects to TCP port 12345, reads the UDP
// port the server announces and streams a raw 16-bit 8 kHz PCM file to it in 640-byte
// datagrams, then keeps the call open a moment so that the server can finish recognising.
//
//   stt_client [-h HOST] [-d MILLISECONDS_PER_DATAGRAM] [-w SECONDS_BEFORE_HANGING_UP] file.raw
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

static const int kTcpPort = 12345;
static const int kDatagramBytes = 640;

static bool readFile(const char* path, std::vector<char>& bytes)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(fp);
    return true;
}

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
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "-h") == 0 && hasValue)
            host = argv[++i];
        else if (strcmp(argv[i], "-d") == 0 && hasValue)
            delay_ms = atoi(argv[++i]);
        else if (strcmp(argv[i], "-w") == 0 && hasValue)
            wait_s = atoi(argv[++i]);
        else if (argv[i][0] != '-' && !file)
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (!file) {
        fprintf(stderr, "usage: stt_client [-h HOST] [-d MS] [-w S] file.raw\n");
        return 2;
    }
    std::vector<char> pcm;
    if (!readFile(file, pcm)) {
        fprintf(stderr, "stt_client: cannot read %s\n", file);
        return 1;
    }

    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kTcpPort);
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        fprintf(stderr, "stt_client: not an IPv4 address: %s\n", host);
        return 2;
    }
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    if (tcp < 0 || connect(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        perror("stt_client: connect");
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
