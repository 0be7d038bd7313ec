// stt_client as a caller runs it, against the server's end of a call played here: a WAV file of
// 8 kHz mono 16-bit PCM (written by ffmpeg, with a LIST chunk before its data) streams exactly
// the samples a raw file does, without the header; WAV files of another rate, channel count or
// coding (written by sox) and bad option values are refused with one line naming them.
#include "ToolRun.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

namespace {

const std::string kTool = STT_CLIENT;

// The server's end of one call: TCP port 12345 announces a UDP port, which keeps what arrives.
struct CallEnd {
    int tcp = -1, udp = -1, port = 0;

    CallEnd()
    {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        if (bind(udp, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        tcp = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        addr.sin_port = htons(12345);
        if (bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(tcp, 1) != 0)
            port = 0;
    }
    ~CallEnd()
    {
        close(tcp);
        close(udp);
    }
    // Takes one call, announces the port and waits until the caller hangs up (at most 10 s).
    void answer() const
    {
        pollfd waiting = {tcp, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1)
            return;
        int call = accept(tcp, nullptr, nullptr);
        std::string line = std::to_string(port) + "\n";
        if (send(call, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
            pollfd open = {call, POLLIN, 0};
            char c;
            while (poll(&open, 1, 10000) == 1 && recv(call, &c, 1, 0) > 0) {
            }
        }
        close(call);
    }
    // Everything that reached the UDP port, in order.
    std::string received() const
    {
        std::string bytes;
        char datagram[2048];
        for (ssize_t n; (n = recv(udp, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;)
            bytes.append(datagram, static_cast<size_t>(n));
        return bytes;
    }
};

struct SttClient : ToolTest {
    std::string raw;  // half a second of a tone, 8 kHz mono 16-bit little-endian

    void SetUp() override
    {
        ToolTest::SetUp();
        for (int i = 0; i < 4000; i++) {
            int16_t v = static_cast<int16_t>(std::lround(8000 * std::sin(0.05 * i)));
            raw.push_back(static_cast<char>(v & 0xFF));
            raw.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
        writeText(path("tone.raw"), raw);
    }
    // Converts the tone with a peer tool; the command names the input and output as $IN and $OUT.
    std::string convert(const std::string& name, const std::string& command)
    {
        std::string out = path(name);
        std::string line = "IN='" + path("tone.raw") + "' OUT='" + out + "' && " + command;
        EXPECT_EQ(run(line).status, 0) << command;
        return out;
    }
    std::string call(const std::string& file, ToolRun* r)
    {
        CallEnd end;
        EXPECT_NE(end.port, 0);
        std::thread server([&] { end.answer(); });
        *r = run(kTool + " -d 0 -w 0 '" + file + "'");
        server.join();
        return end.received();
    }
};

TEST_F(SttClient, StreamsTheSamplesOfAWavFileWithoutItsHeader)
{
    std::string wav = convert("tone.wav", "ffmpeg -loglevel error -f s16le -ar 8000 -ac 1 -i \"$IN\" \"$OUT\"");
    ASSERT_NE(readText(wav).find("LIST"), std::string::npos) << "no chunk between fmt and data";
    for (const std::string& file : {path("tone.raw"), wav}) {
        ToolRun r;
        EXPECT_EQ(call(file, &r), raw) << file;
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(SttClient, RefusesOtherAudioAndBadOptionsWithOneLineNamingThem)
{
    const std::string sox = "sox -t raw -r 8000 -e signed -b 16 -c 1 \"$IN\" ";
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string named;
    };
    const std::string wide = convert("wide.wav", sox + "-r 16000 \"$OUT\"");
    const Case cases[] = {
        {"16 kHz", wide, 1, wide + " is a WAV file of 16000 Hz, 1 channel(s), 16-bit PCM"},
        {"stereo", convert("stereo.wav", sox + "-c 2 \"$OUT\""), 1, "8000 Hz, 2 channel(s), 16-bit PCM"},
        {"8-bit", convert("byte.wav", sox + "-b 8 -e unsigned \"$OUT\""), 1, "8000 Hz, 1 channel(s), 8-bit PCM"},
        {"A-law", convert("alaw.wav", sox + "-e a-law \"$OUT\""), 1, "8-bit A-law (coding 6)"},
        {"float", convert("float.wav", sox + "-e floating-point -b 32 \"$OUT\""), 1, "32-bit IEEE float"},
        {"missing file", path("none.wav"), 1, "cannot read " + path("none.wav")},
        {"delay not a number", "-d fast " + path("tone.raw"), 2, "-d fast is not a whole number"},
        {"negative wait", "-w -1 " + path("tone.raw"), 2, "-w -1 is not a whole number"},
        {"host not an address", "-h localhost " + path("tone.raw"), 2, "-h localhost is not an IPv4 address"},
        {"option without value", path("tone.raw") + " -d", 2, "-d needs a value"},
        {"unknown option", "-x " + path("tone.raw"), 2, "unknown option -x"},
        {"no server", "-h 127.0.0.2 " + path("tone.raw"), 1,
         "cannot connect to 127.0.0.2 port 12345: Connection refused"},
    };
    for (const Case& c : cases)
        expectRefusal(run(kTool + " " + c.arguments), c.status, c.named, c.what);
    ToolRun help = run(kTool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: stt_client"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
