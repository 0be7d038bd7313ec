// Reading the committed fixtures of the front-end tests: raw 16-bit audio and
// whitespace-separated number tables, one row per line.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string fixturePath(const std::string& name) {
    return std::string(FIXTURE_DIR) + "/" + name;
}

inline std::vector<int16_t> readRawPcm(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

inline std::vector<std::vector<double>> readTable(const std::string& name) {
    std::ifstream in(fixturePath(name));
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}
