#include "CConfiguration.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "FN.h"
#include "Jov.h"
#include "ServerDir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The pool on the real decoder and the demo model directory of the build.
class RealPool : public testing::Test {
protected:
    static ServerSettings demoModels()
    {
        ServerSettings settings;
        settings.s_model_root = TOVAN_BUILD_MODELS;
        return settings;
    }
    RealPool() : server(demoModels()) { pool = Jov::getVorelManager(); }
    ~RealPool() override
    {
        delete pool;
        Jov::p_vorel_manager = nullptr;
    }
    CVorel* foreground() { return pool->p_master[pool->n_foreground]; }

    ServerDir server;
    LogCapture log;
    CVorelManager* pool = nullptr;
};

// The server's settings with the model folder models/TARGET of its working folder.
ServerSettings modelFolderUnderWork(const std::string& s_target)
{
    ServerSettings settings;
    settings.s_model_root = "%WORK%models";
    settings.s_target = s_target;
    return settings;
}

// The number of the first line of a file that begins with the text.
int lineOf(const std::string& file, const std::string& text)
{
    std::ifstream in(file);
    int number = 1;
    for (std::string line; std::getline(in, line); ++number)
        if (line.rfind(text, 0) == 0)
            return number;
    return 0;
}

}  // namespace

TEST_F(RealPool, CallsRecogniseOnChildrenOfTheLoadedMaster)
{
    ASSERT_NE(foreground(), nullptr);
    ASSERT_NE(foreground()->pVorel, nullptr) << log.text();
    EXPECT_NE(log.text().find("CVorel::createMaster() - readSVorelConfig - OK !"), std::string::npos);
    EXPECT_NE(log.text().find("CVorel::createPostProc() - Lat2cnWordNbestOutInit - OK !"), std::string::npos);

    CVorel* a = pool->pop();
    CVorel* b = pool->pop();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool->pop(), nullptr);
    EXPECT_EQ(a->mfcc_size, 440);

    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    // One utterance per child, the second one twice as long: words of the demo loop.
    std::string first = a->getSTT(pcm.data(), 16000);
    std::string second = b->getSTT(pcm.data(), 32000);
    for (std::string text : {first, second})
        EXPECT_TRUE(isDemoWordSequence(FN::toUTF8(&text[0]))) << text;
    EXPECT_NE(log.text().find("CVorel::getSTT() - buflen: 16000, ["), std::string::npos);
    pool->push(a);
    pool->push(b);
    EXPECT_EQ(foreground()->n_cnt, 0);
}

TEST_F(RealPool, HigherVersionTakesOverWhileOldChildrenFinish)
{
    CVorel* old_child = pool->pop();
    ASSERT_NE(old_child, nullptr);
    pthread_mutex_lock(&pool->mutex);
    Jov::conf()->g_vorel.n_version = 2;
    pthread_mutex_unlock(&pool->mutex);
    pool->createMaster();
    EXPECT_EQ(foreground()->n_version, 2);
    CVorel* new_child = pool->pop();
    ASSERT_NE(new_child, nullptr);
    std::vector<short> silence(8000, 0);
    old_child->getSTT(silence.data(), static_cast<int>(silence.size()));
    pool->push(old_child);
    EXPECT_EQ(pool->p_master[pool->n_background], nullptr);
    new_child->getSTT(silence.data(), static_cast<int>(silence.size()));
    pool->push(new_child);
}

// A model folder that lacks the network's priors: the decoder cannot load it, and the log
// names the folder and the file.
TEST_F(RealPool, MasterOfAFolderWithoutPriorsNamesTheMissingFile)
{
    std::string folder = server.path("models/partial/");
    ASSERT_EQ(system(("cp -r '" TOVAN_BUILD_MODELS "/demo' '" + folder + "' && rm '" + folder +
                      "stt_images_dnn/final.dnn.prior.bin'")
                         .c_str()),
              0);
    Jov::conf()->g_vorel.s_root = server.path("models");
    Jov::conf()->g_vorel.s_target = "partial";
    pool->createMaster();
    EXPECT_EQ(pool->p_master[pool->n_background]->pVorel, nullptr);
    std::string error = "][e] CVorel::createMaster() - createMasterVorelDNN - Fail .. model folder " + folder +
                        " lacks stt_images_dnn/final.dnn.prior.bin\n";
    EXPECT_EQ(LogCapture::count(log.text(), error), 1) << log.text();
}

// A model folder that lacks a part, or whose parts do not fit one another, loads no master: its
// calls would all be answered with an empty text, or without some word. One line names the
// file and what does not fit. A folder without its end-point options loads, with a line saying
// which end point its calls get.
TEST(RealModelLoad, ModelThatDoesNotFitLoadsNoMasterAndOneLineSaysWhy)
{
    ServerDir server(modelFolderUnderWork("broken"));
    const std::string trained = TOVAN_BUILD_MODELS "/trained/";
    const std::string folder = server.path("models/broken/");
    const std::string master = "CVorel::createMaster() - createMasterVorelDNN - Fail .. model folder " + folder + " ";
    const std::string fits = "CVorel::createMaster() - model folder " + folder + " does not fit: ";
    const std::string narrow = fits + "conf/frontend_dnn.cfg gives frames of ";
    const std::string network = " floats, the network stt_images_dnn/final.dnn.adapt.bin reads frames of 840";
    // The working folder's silence table made from the trained model's own feature options.
    ASSERT_EQ(system((TOVAN_MAKE_SIL_TABLE " -c '" + trained + "conf/frontend_dnn.cfg' tools/trained_sil.data > /dev/null")
                         .c_str()),
              0);
    char fault[256];
    const int width = checkOptionFileLFrontEnd(3, (trained + "conf/frontend_dnn.cfg").c_str(), fault, sizeof fault);
    // A file of the model folder with n bytes appended: the command, and what its line says of it.
    auto appended = [&](const std::string& file, int n) {
        long long size = static_cast<long long>(fs::file_size(trained + "stt_images_dnn/" + file));
        return std::make_pair("head -c " + std::to_string(n) + " /dev/urandom >> stt_images_dnn/" + file,
                              " holds " + std::to_string(size + n) + " bytes, " + std::to_string(n) + " after the " +
                                  std::to_string(size) + " bytes of its content");
    };
    const std::string postproc = "CVorel::createPostProc() - Lat2cnWordNbestOutInit - fail .. model folder " + folder +
                                 ": stt_images_dnn/tagging.release.bin, chunking.release.bin or user_dic.txt did not "
                                 "load: CModel::load_model() - " + folder + "stt_images_dnn/";
    const struct {
        const char* what;
        std::string breaks;  // shell commands run in a copy of the trained model's folder
        std::string error;   // the error line's message
    } kCases[] = {
        {"no tagging model", "rm stt_images_dnn/tagging.release.bin",
         master + "lacks stt_images_dnn/tagging.release.bin"},
        {"no chunking model", "rm stt_images_dnn/chunking.release.bin",
         master + "lacks stt_images_dnn/chunking.release.bin"},
        {"a tagging model that does not load", "echo garbage > stt_images_dnn/tagging.release.bin",
         postproc + "tagging.release.bin: count out of range"},
        // Bytes after a file's content once loaded as though they were not there: a file appended
        // to, or damaged, served.
        {"4 bytes after the normalisation", appended("final.dnn.lda.bin", 4).first,
         master + "does not fit: createSARec: getMVFeatNormInfoExt: " + folder + "stt_images_dnn/final.dnn.lda.bin" +
             appended("final.dnn.lda.bin", 4).second},
        {"64 bytes after the network", appended("final.dnn.adapt.bin", 64).first,
         master + "does not fit: createSARec: readDeepNNetModelStructure: " + folder +
             "stt_images_dnn/final.dnn.adapt.bin" + appended("final.dnn.adapt.bin", 64).second},
        {"4 bytes after the acoustic image", appended("stt_release.sam.bin", 4).first,
         master + "does not fit: createSARec: \"" + folder + "stt_images_dnn/stt_release.sam.bin\"" +
             appended("stt_release.sam.bin", 4).second},
        {"64 bytes after the network image", appended("stt_release.sfsm.bin", 64).first,
         master + "does not fit: createSARec: \"" + folder + "stt_images_dnn/stt_release.sfsm.bin\"" +
             appended("stt_release.sfsm.bin", 64).second},
        {"4 bytes after the symbol image", appended("stt_release.sym.bin", 4).first,
         master + "does not fit: createSARec: \"" + folder + "stt_images_dnn/stt_release.sym.bin\"" +
             appended("stt_release.sym.bin", 4).second},
        {"64 bytes after the tagging model", appended("tagging.release.bin", 64).first,
         postproc + "tagging.release.bin:" + appended("tagging.release.bin", 64).second},
        {"a byte after the prior's floats", appended("final.dnn.prior.bin", 1).first,
         master + "does not fit: createSARec: loadPriorProb: " + folder + "stt_images_dnn/final.dnn.prior.bin holds " +
             std::to_string(fs::file_size(trained + "stt_images_dnn/final.dnn.prior.bin") + 1) + " bytes, not the " +
             std::to_string(fs::file_size(trained + "stt_images_dnn/final.dnn.prior.bin")) + " of " +
             std::to_string(fs::file_size(trained + "stt_images_dnn/final.dnn.prior.bin") / 4) +
             " floats, one an output of the network"},
        {"a symbol image of one word", "printf '\\1\\0\\0\\0\\1\\0\\0\\0\\2\\0\\0\\0\\2\\0\\0\\0A\\0' > "
                                       "stt_images_dnn/stt_release.sym.bin",
         master + "does not fit: createSARec: the network \"" + folder + "stt_images_dnn/stt_release.sfsm.bin\" puts out word 3, "
         "which the symbol image \"" + folder + "stt_images_dnn/stt_release.sym.bin\" (1 symbols) does not name"},
        {"the phrase model's network", "cp " TOVAN_BUILD_MODELS "/phrases/stt_images_dnn/final.dnn.* stt_images_dnn/",
         master + "does not fit: createSARec: the DNN network \"" + folder + "stt_images_dnn/final.dnn.adapt.bin\" has 78 "
         "outputs, the acoustic model image \"" + folder + "stt_images_dnn/stt_release.sam.bin\" " +
             std::to_string(fs::file_size(trained + "stt_images_dnn/final.dnn.prior.bin") / 4) +
             " mixtures (phone states): they must be equal"},
        // Feature frames narrower than the network's input made every call's decoder read past
        // them: frames of 40 floats without the stacking line.
        {"features without the stacking line", "sed -i /FRONTEND_OPTION_DOLDA/d conf/frontend_dnn.cfg",
         narrow + "40" + network},
        // Once read as a line without a setting, or as a stack of 2 frames, and refused for the
        // width alone: now the line is named.
        {"the stacking line garbled", "sed -i 's/FRONTEND_OPTION_DOLDA = 1/FRONTEND_OPTION_DOLDA 1/' conf/frontend_dnn.cfg",
         fits + "conf/frontend_dnn.cfg: line " + std::to_string(lineOf(trained + "conf/frontend_dnn.cfg",
                                                                          "FRONTEND_OPTION_DOLDA")) +
             ": \"FRONTEND_OPTION_DOLDA 1\" is not KEY = VALUE (a key in capitals from the line's start)"},
        {"the feature options cut inside the stack length",
         "truncate -s $(($(grep -bo LDA_LEN_FRAMESTACK conf/frontend_dnn.cfg | cut -d: -f1) + 7)) conf/frontend_dnn.cfg",
         fits + "conf/frontend_dnn.cfg: line " + std::to_string(lineOf(trained + "conf/frontend_dnn.cfg",
                                                                          "LDA_LEN_FRAMESTACK")) +
             ": the file ends inside the line (cut short?)"},
        {"no feature options", "rm conf/frontend_dnn.cfg",
         "CVorel::createMaster() - model folder " + folder + " lacks conf/frontend_dnn.cfg"},
        // Once served at the front end's default end point, and without the dictionary's words.
        {"no end-point options", "rm conf/frontend_53.cfg",
         "CVorel::createMaster() - model folder " + folder + " lacks conf/frontend_53.cfg"},
        {"no user dictionary", "rm stt_images_dnn/user_dic.txt", master + "lacks stt_images_dnn/user_dic.txt"},
        // Served without it, every call would come back empty after an ERROR line.
        {"no silence table", "rm ../../tools/sil_dnn.data",
         "CVorel::createMaster() - model folder " + folder + " is not served: no silence table tools/sil_dnn.data in "
         "the working folder (make_sil_table -c conf/frontend_dnn.cfg makes it)"},
        {"a silence table of another front end", "cp '" TOVAN_SIL_TABLE "' ../../tools/sil_dnn.data",
         "CVorel::createMaster() - model folder " + folder + " is not served: the silence table tools/sil_dnn.data "
         "holds " + std::to_string(fs::file_size(TOVAN_SIL_TABLE)) + " bytes, not 100 or more frames of the " +
         std::to_string(width) + " floats of conf/frontend_dnn.cfg (made from another front end's options? "
         "make_sil_table -c conf/frontend_dnn.cfg makes it)"},
        // A value the end-point front end refuses is named as written, once, at load.
        {"an end point with a stray letter", "sed -i 's/^EPD_LEN_TRAILINGSILENCE = 120/&x/' conf/frontend_53.cfg",
         fits + "conf/frontend_53.cfg: line " + std::to_string(lineOf(trained + "conf/frontend_53.cfg",
                                                                         "EPD_LEN_TRAILINGSILENCE")) +
             ": EPD_LEN_TRAILINGSILENCE = 120x is refused"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(system(("cp tools/trained_sil.data tools/sil_dnn.data && rm -rf '" + folder + "' && cp -r '" + trained +
                          "' '" + folder + "' && cd '" + folder + "' && (" + c.breaks + ")")
                             .c_str()),
                  0);
        LogCapture log;
        CVorelManager* pool = Jov::getVorelManager();
        EXPECT_EQ(pool->p_master[pool->n_foreground]->pVorel, nullptr);
        EXPECT_EQ(pool->pop(), nullptr);
        EXPECT_EQ(LogCapture::count(log.text(), "][e] " + c.error + "\n"), 1) << log.text();
        EXPECT_EQ(LogCapture::count(log.text(), " = vorel.m - ready !"), 0);
        delete pool;
        Jov::p_vorel_manager = nullptr;
    }
    // The folder whole, beside the table of its own front end, loads without an error line.
    ASSERT_EQ(system(("cp tools/trained_sil.data tools/sil_dnn.data && rm -rf '" + folder + "' && cp -r '" + trained +
                      "' '" + folder + "'").c_str()),
              0);
    LogCapture log;
    CVorelManager* pool = Jov::getVorelManager();
    EXPECT_NE(pool->p_master[pool->n_foreground]->pVorel, nullptr);
    EXPECT_EQ(LogCapture::count(log.text(), "][e] "), 0) << log.text();
    delete pool;
    Jov::p_vorel_manager = nullptr;
}

// A search setting inside what the checks accept but outside the range in which the trained
// models were measured to keep their accuracy loads the model, with one WARN line naming the
// folder, the setting and the range; a setting within it loads without a word.
TEST(RealModelLoad, SearchSettingOutsideTheMeasuredRangeIsNamedInOneWarnLine)
{
    ServerDir server(modelFolderUnderWork("weighted"));
    const std::string folder = server.path("models/weighted/");
    // The working folder's silence table of the trained model's own front end, which it needs to load.
    ASSERT_EQ(system(TOVAN_MAKE_SIL_TABLE " -c '" TOVAN_BUILD_MODELS "/trained/conf/frontend_dnn.cfg' "
                     "tools/sil_dnn.data > /dev/null"),
              0);
    const struct {
        const char *key, *value, *range;  // the range as the line names it, "" for none
    } kCases[] = {
        {"LM_WEIGHT", "7", "outside 0.8-1.7"},
        {"PHONEENDBEAM", "30", "below 60"},
        {"ALIGN_MODE", "0", "outside 1-3"},
        {"LM_WEIGHT", "1.5", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const std::string settings = "'" + folder + "conf/stt_vorel.cfg'";
        ASSERT_EQ(system(("rm -rf '" + folder + "' && cp -r '" TOVAN_BUILD_MODELS "/trained/' '" + folder +
                          "' && sed -i '/^" + c.key + " = /d' " + settings + " && echo '" + c.key + " = " + c.value +
                          "' >> " + settings)
                             .c_str()),
                  0);
        LogCapture log;
        CVorelManager* pool = Jov::getVorelManager();
        EXPECT_NE(pool->p_master[pool->n_foreground]->pVorel, nullptr);
        std::string warning = std::string("][w] CVorel::createMaster() - WARN: model folder ") + folder +
                              ": conf/stt_vorel.cfg sets " + c.key + " = " + c.value + ", " + c.range +
                              ", where the trained models keep their accuracy: it loads, but may hear calls as "
                              "nothing or as other words\n";
        EXPECT_EQ(LogCapture::count(log.text(), "][w] "), *c.range ? 1 : 0) << log.text();
        if (*c.range)
            EXPECT_EQ(LogCapture::count(log.text(), warning), 1) << log.text();
        delete pool;
        Jov::p_vorel_manager = nullptr;
    }
}

namespace {

// What a call's recogniser makes of the speech fixture: the end-point detector's status after
// each datagram of 40 ms, the frames of trailing silence that end an utterance, and the text of
// the whole audio.
struct CallOutcome {
    std::vector<int> statuses;
    int n_trailing = 0;
    std::string text;
    bool operator==(const CallOutcome& o) const
    {
        return statuses == o.statuses && n_trailing == o.n_trailing && text == o.text;
    }
};

CallOutcome recogniseFixture(CVorel* child)
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    CallOutcome o;
    for (size_t at = 0; at + 320 <= pcm.size(); at += 320)
        o.statuses.push_back((child->getEPD(pcm.data() + at, 320, false), child->getEPDStatus()));
    o.n_trailing = child->getEPDTrailingSilence();
    o.text = child->getSTT(pcm.data(), static_cast<int>(pcm.size()));
    return o;
}

}  // namespace

// A served model's files are read once, when it loads: removed, made a folder, cut short or
// changed while the server runs, they change no call. Once every call after such a change got
// the front end's default end point (0.4 s, which cut callers off at a pause) or no recogniser.
TEST(RealModelLoad, ModelFilesChangedWhileServingChangeNoCall)
{
    ServerDir server(modelFolderUnderWork("served"));
    const std::string trained = TOVAN_BUILD_MODELS "/trained/";
    const std::string folder = server.path("models/served/");
    ASSERT_EQ(system((TOVAN_MAKE_SIL_TABLE " -c '" + trained + "conf/frontend_dnn.cfg' tools/sil_dnn.data > /dev/null && "
                      "cp tools/sil_dnn.data tools/trained_sil.data && cp -r '" + trained + "' '" + folder + "'")
                         .c_str()),
              0);
    LogCapture log;
    CVorelManager* pool = Jov::getVorelManager();
    ASSERT_NE(pool->p_master[pool->n_foreground]->pVorel, nullptr) << log.text();
    CVorel* first = pool->pop();
    ASSERT_NE(first, nullptr);
    const CallOutcome served = recogniseFixture(first);
    pool->push(first);
    ASSERT_EQ(served.n_trailing, 120);
    ASSERT_FALSE(served.text.empty());

    const struct {
        const char* what;
        const char* change;  // shell commands run in the model folder
    } kCases[] = {
        {"the end-point options removed", "rm conf/frontend_53.cfg"},
        {"the end-point options made a folder", "rm conf/frontend_53.cfg && mkdir conf/frontend_53.cfg"},
        {"the end-point options cut at byte 960", "truncate -s 960 conf/frontend_53.cfg"},
        {"the end-point options of another end point",
         "sed -i 's/^EPD_LEN_TRAILINGSILENCE = 120/EPD_LEN_TRAILINGSILENCE = 40/' conf/frontend_53.cfg"},
        {"the feature options removed", "rm conf/frontend_dnn.cfg"},
        {"the feature options cut in the stack length",
         "truncate -s $(($(grep -bo LDA_LEN_FRAMESTACK conf/frontend_dnn.cfg | cut -d: -f1) + 7)) conf/frontend_dnn.cfg"},
        {"the prior removed", "rm stt_images_dnn/final.dnn.prior.bin"},
        {"the prior cut short", "truncate -s 100 stt_images_dnn/final.dnn.prior.bin"},
        {"the normalisation made a folder",
         "rm stt_images_dnn/final.dnn.lda.bin && mkdir stt_images_dnn/final.dnn.lda.bin"},
        {"the normalisation of other features", "printf '\\0\\0\\0\\0\\5\\0\\0\\0' > stt_images_dnn/final.dnn.lda.bin"},
        {"the silence table removed", "rm ../../tools/sil_dnn.data"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(system(("cd '" + folder + "' && (" + c.change + ")").c_str()), 0);
        log.clear();
        CVorel* child = pool->pop();
        EXPECT_NE(child, nullptr);
        if (child) {
            EXPECT_TRUE(recogniseFixture(child) == served);
            EXPECT_FALSE(child->recognitionFailed());
            pool->push(child);
        }
        EXPECT_EQ(LogCapture::count(log.text(), "][e] "), 0) << log.text();
        ASSERT_EQ(system(("cp tools/trained_sil.data tools/sil_dnn.data && rm -rf '" + folder + "' && cp -r '" +
                          trained + "' '" + folder + "'")
                             .c_str()),
                  0);
    }
    delete pool;
    Jov::p_vorel_manager = nullptr;
}

// A call the model hears as the line alone ends on the network's path without a word: its text
// holds no word, and no failed recognition is reported, so the server logs it as a call without
// speech. Without that path the search gave each of these the digit nearest to it.
TEST(RealTrainedModel, TheLineAloneIsHeardAsNoWordNotAsAFailedRecognition)
{
    ServerSettings settings;
    settings.s_model_root = TOVAN_BUILD_MODELS;
    settings.s_target = "trained";
    ServerDir server(settings);
    ASSERT_EQ(system(TOVAN_MAKE_SIL_TABLE " -c '" TOVAN_BUILD_MODELS "/trained/conf/frontend_dnn.cfg' "
                     "tools/sil_dnn.data > /dev/null"),
              0);
    LogCapture log;
    CVorelManager* pool = Jov::getVorelManager();
    CVorel* child = pool->pop();
    ASSERT_NE(child, nullptr) << log.text();
    const int kRate = 8000, kSamples = 3 * kRate;
    // Faint hiss, and the dial tone over it.
    std::vector<short> hiss(kSamples), dial(kSamples);
    unsigned n_seed = 7;
    for (int i = 0; i < kSamples; ++i) {
        n_seed = n_seed * 1103515245u + 12345u;
        hiss[i] = static_cast<short>(static_cast<int>(n_seed >> 16) % 61 - 30);
        double t = static_cast<double>(i) / kRate;
        dial[i] = static_cast<short>(hiss[i] + 1500 * (std::sin(2 * M_PI * 350 * t) + std::sin(2 * M_PI * 440 * t)));
    }
    for (const std::vector<short>* line : {&hiss, &dial}) {
        std::string text = child->getSTT(const_cast<short*>(line->data()), kSamples);
        EXPECT_EQ(text.find_first_not_of(' '), std::string::npos) << FN::toUTF8(&text[0]);
        EXPECT_FALSE(child->recognitionFailed());
    }
    pool->push(child);
    delete pool;
    Jov::p_vorel_manager = nullptr;
}
