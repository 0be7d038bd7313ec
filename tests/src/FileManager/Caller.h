// A test caller of the server: the TCP connection that carries the port announcement and
// the UDP socket the audio goes out of.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class Caller {
public:
    explicit Caller(int n_tcp_port = 12345)
    {
        // The acceptor may not listen yet: a loaded machine can take seconds to start it.
        sockaddr_in addr = address(n_tcp_port);
        for (int i = 0; i < kWaitSeconds * 20; ++i) {
            tcp = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
                break;
            close(tcp);
            tcp = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        timeval tv = {kWaitSeconds, 0};
        setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        udp = socket(AF_INET, SOCK_DGRAM, 0);
    }

    // How long a caller waits for what the server must do; only a fault takes that long.
    static const int kWaitSeconds = 60;
    ~Caller()
    {
        hangUp();
        close(udp);
    }

    // The port line (or what came before the server closed the connection), waiting for it;
    // b_closed_by_server tells whether the server closed the connection instead.
    std::string portLine()
    {
        timeval tv = {kWaitSeconds, 0};
        setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        std::string text;
        char c;
        ssize_t n = 0;
        while (text.find('\n') == std::string::npos && (n = recv(tcp, &c, 1, 0)) > 0)
            text += c;
        b_closed_by_server = text.find('\n') == std::string::npos && (n == 0 || (n < 0 && errno == ECONNRESET));
        return text;
    }

    // Everything the server sends until it stops sending for a moment or closes: for checks
    // that nothing follows the port line.
    std::string readAll()
    {
        std::string text;
        char buf[64];
        ssize_t n;
        while ((n = recv(tcp, buf, sizeof(buf), 0)) > 0) {
            text.append(buf, n);
            timeval tv = {0, 300000};
            setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        }
        b_closed_by_server = n == 0 || (n < 0 && errno == ECONNRESET);
        return text;
    }

    // True when the server closes the connection within the given time, sending nothing.
    bool closedByServerWithin(int n_seconds)
    {
        timeval tv = {n_seconds, 0};
        setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char c;
        ssize_t n = recv(tcp, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    // A caller that calls again, a tenth of a second after each refusal, until the server tells
    // it a port (read already); null when that takes longer than kWaitSeconds.
    static std::unique_ptr<Caller> admitted()
    {
        for (int i = 0; i < kWaitSeconds * 10; ++i) {
            auto caller = std::make_unique<Caller>();
            if (!caller->portLine().empty())
                return caller;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

    int port()
    {
        std::string line = portLine();
        return line.empty() ? -1 : std::stoi(line);
    }

    void send(int n_port, const std::string& bytes, bool b_paced = true) { sendFrom(udp, n_port, bytes, b_paced); }

    // Sends from any UDP socket, as a caller or an intruder would; paced at 1 ms a datagram
    // (forty times real time for 640 bytes), or as a burst. The server's socket holds
    // seconds of audio, more than the 302 datagrams a call takes.
    static void sendFrom(int n_socket, int n_port, const std::string& bytes, bool b_paced = true)
    {
        sockaddr_in addr = address(n_port);
        ASSERT_EQ(sendto(n_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
                  static_cast<ssize_t>(bytes.size()));
        if (b_paced)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void hangUp()
    {
        if (tcp >= 0)
            close(tcp);
        tcp = -1;
    }

    int tcp = -1;
    int udp = -1;
    bool b_closed_by_server = false;

private:
    static sockaddr_in address(int n_port)
    {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(n_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }
};
