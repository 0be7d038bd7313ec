#include "CConfiguration.h"
#include "CVorel.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "postproc.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

TEST(CVorel, EndPointStatusCodes)
{
    const struct {
        int n_status;
        int n_code;
    } kCases[] = {
        {noise, -1},
        {onset, 1},
        {detecting, 2},
        {offset, 2},
        {detected, 3},
        {onset | detecting, 2},
        {onset | offset, 2},
        {onset | detected, 3},
        {detecting | offset | detected, 3},
        {reset, -1},
        {timeout, -1},
        {restart, -1},
        {reset | timeout | restart, -1},
        {onset | reset, 1},
        {-1, -1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CVorel::mapEPDStatus(c.n_status), c.n_code) << "status " << c.n_status;
}

TEST(CVorel, RemoveSpecialCharDropsTagBytesButKeepsKoreanCharacters)
{
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"<s> is </s>", " i "},
        {"", ""},
        {"a#b\nc/d", "abcd"},
        {"sss", ""},
        // Two-byte CP949 characters stay whole, also when their second byte is the letter s
        // ("\xb0\x73") or another ASCII letter; the tag bytes around them still go.
        {"\xb0\x73\xb0\xa1", "\xb0\x73\xb0\xa1"},
        {"<s> \xc7\x73s </s>", " \xc7\x73 "},
        {"\x81\x41#\xfe\x7a/", "\x81\x41\xfe\x7a"},
        // A lead byte without a trail byte is a byte of its own.
        {"\xb0", "\xb0"},
        {"\xb0<", "\xb0"},
        {"s\xb0", "\xb0"},
    };
    for (const auto& c : kCases) {
        char out[64] = {0};
        CVorel::RemoveSpecialChar(const_cast<char*>(c.in), out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

namespace {

std::vector<short> readSpeech(size_t n_samples)
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    if (n_samples < pcm.size())
        pcm.resize(n_samples);
    return pcm;
}

// First float of each frame of the silence table file.
std::vector<float> silenceFirsts(int n_dim)
{
    std::ifstream in(TOVAN_SIL_TABLE, std::ios::binary);
    std::vector<float> frame(n_dim);
    std::vector<float> firsts;
    while (in.read(reinterpret_cast<char*>(frame.data()), n_dim * sizeof(float)))
        firsts.push_back(frame[0]);
    return firsts;
}

// A master and a child of it on the demo model directory.
class ChildTest : public testing::Test {
protected:
    void SetUp() override
    {
        master = new CVorel(Jov::conf());
        ASSERT_EQ(master->getMaster(), 1);
        ASSERT_EQ(master->createPostProc(), 1);
    }
    void TearDown() override
    {
        if (child) {
            child->closeChild();
            delete child;
        }
        master->closeMaster();
        delete master;
        closeSPLPostProc();
        EXPECT_EQ(g_fake_decoder.n_masters_freed_early, 0);
    }
    int makeChild()
    {
        child = new CVorel(Jov::conf());
        return child->getChild(master->pVorel);
    }

    ServerDir server;
    LogCapture log;
    CVorel* master = nullptr;
    CVorel* child = nullptr;
};

}  // namespace

TEST_F(ChildTest, MasterTakesItsPathsFromTheModelDirectory)
{
    EXPECT_EQ(master->s_root, server.modelDir());
    EXPECT_STREQ(master->sam, (server.modelDir() + "stt_images_dnn/stt_release.sam.bin").c_str());
    EXPECT_STREQ(master->sttVorel, (server.modelDir() + "conf/stt_vorel.cfg").c_str());
    EXPECT_EQ(g_fake_decoder.s_config, server.modelDir() + "conf/stt_vorel.cfg");
    EXPECT_EQ(g_fake_decoder.n_cores, 1);
    EXPECT_EQ(master->miniBatch, 128);
    EXPECT_NE(log.text().find("CVorel::createMaster() - readSVorelConfig - OK !"), std::string::npos);

    CVorel fixed(Jov::conf());
    EXPECT_EQ(fixed.getMaster_yn(), -1);
    EXPECT_EQ(fixed.s_root, "/home/opsuser/Ovikdnn/default_yn/");
    EXPECT_EQ(fixed.miniBatch, 1);
    EXPECT_NE(log.text().find("CVorel::getMaster() - fail to create master vorel .."), std::string::npos);
}

TEST_F(ChildTest, EndPointDetectionFollowsTheSpeech)
{
    ASSERT_EQ(makeChild(), 1);
    EXPECT_GT(child->featdim_epd, 0);
    EXPECT_EQ(child->featdim_dnn, child->mfcc_size * 128);
    std::vector<short> pcm = readSpeech(1u << 30);
    std::vector<int> seen(4, 0);
    for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
        int code = child->getEPD(pcm.data() + at, 320, false);
        ASSERT_TRUE(code == -1 || (code >= 1 && code <= 3)) << code;
        ++seen[code < 0 ? 0 : code];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1] + seen[2], 0);
    EXPECT_GT(seen[3], 0);
}

TEST_F(ChildTest, ShortUtteranceIsFollowedBySilenceInItsMiniBatch)
{
    ASSERT_EQ(makeChild(), 1);
    std::vector<float> sil = silenceFirsts(child->mfcc_size);
    ASSERT_GE(sil.size(), 100u);
    // Half a second of speech: far fewer frames than one mini-batch.
    std::vector<short> pcm = readSpeech(4000);
    std::string text = child->getSTT(pcm.data(), static_cast<int>(pcm.size()));

    int nf = g_fake_decoder.n_steps - 40;
    ASSERT_GT(nf, 0);
    ASSERT_LT(nf, 128);
    EXPECT_EQ(g_fake_decoder.n_result_frames, nf + 40);
    // The first mini-batch read the utterance, then silence frames 0, 1, ...; the trailing
    // silence opened no further batch.
    ASSERT_EQ(g_fake_decoder.v_batch_firsts.size(), 128u);
    for (int k = nf; k < 128; ++k)
        ASSERT_EQ(g_fake_decoder.v_batch_firsts[k], sil[k - nf]) << "frame " << k;
    EXPECT_GE(g_fake_decoder.n_reallocs, 1);

    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(child->recognitionFailed());
    for (char c : std::string("<>s/#\n"))
        EXPECT_EQ(text.find(c), std::string::npos) << text;
}

TEST_F(ChildTest, LongUtteranceTailAndTrailingSilenceAgree)
{
    ASSERT_EQ(makeChild(), 1);
    std::vector<float> sil = silenceFirsts(child->mfcc_size);
    // Two and a half seconds: the utterance ends inside its second mini-batch.
    std::vector<short> pcm = readSpeech(20000);
    child->getSTT(pcm.data(), static_cast<int>(pcm.size()));

    int nf = g_fake_decoder.n_steps - 40;
    ASSERT_GT(nf, 128);
    ASSERT_LT(nf, 256);
    int n_batches = (nf + 40 + 127) / 128;
    ASSERT_EQ(g_fake_decoder.v_batch_firsts.size(), static_cast<size_t>(n_batches) * 128);
    // Frame nf + k is silence frame k whichever batch reads it.
    for (size_t k = nf; k < g_fake_decoder.v_batch_firsts.size(); ++k)
        ASSERT_EQ(g_fake_decoder.v_batch_firsts[k], sil[(k - nf) % 100]) << "frame " << k;
}

TEST_F(ChildTest, NoFrameNoTextButTheDecoderIsReset)
{
    ASSERT_EQ(makeChild(), 1);
    short few[10] = {0};
    int reallocs = g_fake_decoder.n_reallocs;
    g_fake_decoder.n_steps = 0;
    EXPECT_EQ(child->getSTT(few, 10), "");
    EXPECT_EQ(g_fake_decoder.n_steps, 0);
    EXPECT_EQ(g_fake_decoder.n_reallocs, reallocs + 1);
    EXPECT_EQ(child->getSTT(nullptr, 100), "");
    EXPECT_EQ(child->getSTT(few, 0), "");

    g_fake_decoder.s_result.clear();
    std::vector<short> pcm = readSpeech(4000);
    EXPECT_EQ(child->getSTT(pcm.data(), static_cast<int>(pcm.size())), "");
    // Too little audio or no word heard is an empty result, not a failure.
    EXPECT_FALSE(child->recognitionFailed());
}

// The silence table is read with the model: removed or cut short while the model serves, it
// changes no call. Once each call read it again and came back empty after an ERROR line.
TEST_F(ChildTest, SilenceTableRemovedOrCutWhileServingChangesNoCall)
{
    const std::vector<float> sil = silenceFirsts(master->mfcc_size);
    for (int n_frames : {0, 60}) {
        if (n_frames == 0) {
            ASSERT_EQ(remove("tools/sil_dnn.data"), 0);
        } else {
            std::vector<float> frames(static_cast<size_t>(n_frames) * 40, 0.5f);
            server.dir.write("tools/sil_dnn.data",
                             std::string(reinterpret_cast<char*>(frames.data()), frames.size() * sizeof(float)));
        }
        log.clear();
        ASSERT_EQ(makeChild(), 1);
        std::vector<short> pcm = readSpeech(4000);
        g_fake_decoder.n_steps = 0;
        EXPECT_FALSE(child->getSTT(pcm.data(), static_cast<int>(pcm.size())).empty());
        EXPECT_FALSE(child->recognitionFailed());
        int nf = g_fake_decoder.n_steps - 40;
        ASSERT_GT(nf, 0);
        for (int k = nf; k < 128; ++k)
            ASSERT_EQ(g_fake_decoder.v_batch_firsts[k], sil[k - nf]) << "frame " << k;
        EXPECT_EQ(LogCapture::count(log.text(), "][e] "), 0) << log.text();
        child->closeChild();
        delete child;
        child = nullptr;
    }
}

TEST_F(ChildTest, ChildCreationFailures)
{
    CVorel orphan(Jov::conf());
    EXPECT_EQ(orphan.getChild(nullptr), -2);
    EXPECT_NE(log.text().find("CVorel::getChild() - fail to create child vorel .."), std::string::npos);
    orphan.closeChild();

    g_fake_decoder.b_fail_child = true;
    EXPECT_EQ(makeChild(), -3);
    EXPECT_EQ(child->pVorel, nullptr);
    g_fake_decoder.b_fail_child = false;
    child->closeChild();
    delete child;

    // A child takes the feature options its master read: changed since to frames narrower than
    // the network reads, the file no longer reached a call's decoder, which read past the frames
    // before the master's check, and made no child after it.
    std::string conf = server.modelDir() + "conf/frontend_dnn.cfg";
    std::string text = TempDir::read(conf);
    size_t at = text.find("FRONTEND_OPTION_DOLDA = 1");
    ASSERT_NE(at, std::string::npos);
    server.dir.write("models/demo/conf/frontend_dnn.cfg", text.replace(at, 25, "FRONTEND_OPTION_DOLDA = 0"));
    log.clear();
    EXPECT_EQ(makeChild(), 1);
    EXPECT_EQ(child->mfcc_size, 440);
    EXPECT_EQ(LogCapture::count(log.text(), "][e] "), 0) << log.text();
    // A child of no loaded master has no options to take.
    CVorel stray(Jov::conf());
    EXPECT_EQ(stray.getChild(reinterpret_cast<Vorel*>(&stray)), -1);
    EXPECT_EQ(LogCapture::count(log.text(), "][e] CVorel::setFrontEnd() - no loaded master's options for the child ..\n"), 1);
    stray.closeChild();
}

// Frames a front end of the demo feature options gives for pcm, the end of input included:
// the first float of each.
static std::vector<float> featureFirsts(const std::string& s_conf, std::vector<short> pcm)
{
    LFrontEnd* fe = createLFrontEndExt(3);
    EXPECT_EQ(readOptionLFrontEnd(fe, s_conf.c_str()), 0);
    EXPECT_EQ(resetLFrontEnd(fe), 0);
    int n_dim = 0;
    getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", &n_dim);
    std::vector<float> out((pcm.size() / 80 + 60) * n_dim);
    int n_out = 0, n_tail = 0;
    EXPECT_GE(stepFrameLFrontEnd(fe, static_cast<int>(pcm.size()), pcm.data(), &n_out, out.data()), 0);
    EXPECT_GE(stepFrameLFrontEnd(fe, 0, nullptr, &n_tail, out.data() + n_out), 0);
    closeLFrontEnd(fe);
    std::vector<float> firsts;
    for (int at = 0; at < n_out + n_tail; at += n_dim)
        firsts.push_back(out[at]);
    return firsts;
}

// The decoder is given every frame of the utterance, also those the front end releases only
// at the end of input (the last stacked frames), each as the front end made it.
TEST_F(ChildTest, DecoderGetsEveryFrameUpToTheEndOfInput)
{
    ASSERT_EQ(makeChild(), 1);
    for (size_t n_samples : {4000u, 20000u}) {
        std::vector<short> pcm = readSpeech(n_samples);
        std::vector<float> firsts = featureFirsts(server.modelDir() + "conf/frontend_dnn.cfg", pcm);
        child->getSTT(pcm.data(), static_cast<int>(pcm.size()));
        int nf = g_fake_decoder.n_steps - 40;
        ASSERT_EQ(nf, static_cast<int>(firsts.size())) << n_samples;
        EXPECT_EQ(g_fake_decoder.n_result_frames, nf + 40);
        for (int k = 0; k < nf; ++k)
            ASSERT_EQ(g_fake_decoder.v_batch_firsts[k], firsts[k]) << "frame " << k;
    }
}

// The feature array holds one frame per 10 ms of audio and the last mini-batch, not one
// frame per sample: twelve seconds take well under a megabyte, not 169 MB.
TEST_F(ChildTest, FeatureArrayIsSizedByTheFrameCount)
{
    ASSERT_EQ(makeChild(), 1);
    std::vector<short> pcm = readSpeech(1u << 30);
    std::vector<short> twelve_seconds;
    while (twelve_seconds.size() < 96000)
        twelve_seconds.insert(twelve_seconds.end(), pcm.begin(), pcm.end());
    twelve_seconds.resize(96000);
    child->getSTT(twelve_seconds.data(), static_cast<int>(twelve_seconds.size()));

    int nf = g_fake_decoder.n_steps - 40;
    ASSERT_EQ(nf, 1199);
    size_t n_frame_bytes = static_cast<size_t>(child->mfcc_size) * sizeof(float);
    size_t n_batches = (nf + 127) / 128;
    EXPECT_GE(g_fake_decoder.n_feature_bytes, n_batches * 128 * n_frame_bytes);
    EXPECT_LE(g_fake_decoder.n_feature_bytes, (96000 / 80 + 52 + 128) * n_frame_bytes + 4096);
}

// The one file a call's recogniser still reads is one an option line names (a stacking transform
// here): gone since the model loaded, the recogniser is refused with one line naming the option
// file, its line and why, and the call is recorded and not recognised, not served otherwise.
TEST(CVorelChild, AFileAnOptionNamesGoneSinceTheLoadRefusesTheRecogniserNamingIt)
{
    ServerDir server;
    LogCapture log;
    const std::string transform = server.path("stack.bin");
    const int32_t header[2] = {1, 5 * 53};
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes += std::string(5 * 53 * sizeof(float), '\0');
    server.dir.write("stack.bin", bytes);
    const std::string conf = "models/demo/conf/frontend_53.cfg";
    std::string text = TempDir::read(server.path(conf));
    const std::string line = "LDA_TRANSFORM_FILE = NULL";
    size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    int n_line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    server.dir.write(conf, text.replace(at, line.size(), "LDA_TRANSFORM_FILE = " + transform));

    CVorel master(Jov::conf());
    ASSERT_EQ(master.getMaster(), 1) << log.text();
    ASSERT_EQ(remove(transform.c_str()), 0);
    CVorel child(Jov::conf());
    EXPECT_EQ(child.getChild(master.pVorel), -1);
    EXPECT_EQ(child.pVorel, nullptr);
    EXPECT_EQ(LogCapture::count(log.text(), "][e] CVorel::setFrontEnd() - model folder " + server.modelDir() + ": " + conf.substr(12) +
                                                " as read when the model loaded: line " + std::to_string(n_line) +
                                                ": LDA_TRANSFORM_FILE = " + transform + " is refused\n"),
              1)
        << log.text();
    child.closeChild();
    master.closeMaster();
}
