// The trained demo model recognises Korean digits: a synthetic test set made with seeds, rates,
// pitches, word gaps, volumes and noise levels that training never used, recognised through the
// server's recogniser pool (front end, DNN scorer, search, post-processing) on the build's
// trained model directory (or the one TOVAN_TRAINED_MODEL names, for a model trained again); the
// word, syllable and sentence error rates are printed and the word error rate must stay at 3% or below.
#include "CConfiguration.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "FN.h"
#include "Jov.h"
#include "ServerDir.h"
#include "word_errors.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

struct TestUtterance {
    std::string name, words;
};

std::vector<TestUtterance> readTestSet(const std::string& transcripts)
{
    std::vector<TestUtterance> set;
    std::ifstream in(transcripts);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TestUtterance u;
        if (!(fields >> u.name))
            continue;
        std::getline(fields >> std::ws, u.words);
        set.push_back(u);
    }
    return set;
}

std::vector<short> readPcm(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

ServerSettings trainedModels()
{
    ServerSettings settings;
    settings.s_model_root = TOVAN_BUILD_MODELS;
    settings.s_target = "trained";
    if (const char* dir = getenv("TOVAN_TRAINED_MODEL")) {
        std::string path(dir);
        size_t slash = path.find_last_of('/');
        settings.s_model_root = slash == std::string::npos ? "." : path.substr(0, slash);
        settings.s_target = path.substr(slash + 1);
    }
    return settings;
}

}  // namespace

TEST(TrainedModel, RecognisesUnseenDigitStringsThroughThePool)
{
    std::vector<TestUtterance> set = readTestSet(TOVAN_TRAINED_TEST "/test.txt");
    std::ifstream made(TOVAN_TRAINED_TEST "/made.log");
    ASSERT_GE(set.size(), 100u) << "corpus_make did not make the test set:\n" << made.rdbuf();
    ServerDir server(trainedModels());
    LogCapture log;
    CVorelManager* pool = Jov::getVorelManager();
    CVorel* child = pool->pop();
    ASSERT_NE(child, nullptr) << log.text();

    SetScore score;
    for (const TestUtterance& u : set) {
        std::vector<short> pcm = readPcm(TOVAN_TRAINED_TEST "/" + u.name + ".raw");
        ASSERT_FALSE(pcm.empty()) << u.name;
        std::string text = child->getSTT(pcm.data(), static_cast<int>(pcm.size()));
        std::string heard = FN::toUTF8(&text[0]);
        if (score.add(u.words, heard))
            printf("%s: spoken \"%s\", recognised \"%s\"\n", u.name.c_str(), u.words.c_str(), heard.c_str());
    }
    printSetScore(stdout, score);
    EXPECT_LE(score.words.percent(), 3.0);
    pool->push(child);
    delete pool;
    Jov::p_vorel_manager = nullptr;
}
