// stt_eval as a user runs it on the build's trained digit model and a small set corpus_make
// speaks: its scores agree with word_error_rate on the texts it printed, its breakdown adds up
// to the whole, several threads recognise what one does, and bad input is refused with one line
// naming it.
#include "ToolRun.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kTool = STT_EVAL;
const std::string kModel = TOVAN_TRAINED_MODEL_DIR;

struct SttEval : ToolTest {
    // A set of five digit strings in two voices through the telephone line, made once per test.
    std::string makeSet(const std::string& name)
    {
        writeText(path("voices.txt"), "f1\nm3\n");
        std::string set = path(name);
        ToolRun r = run(std::string(CORPUS_MAKE) + " set --lang " + TOVAN_SOURCE_DIR "/models/demo-trained --count 5 " +
                        "--seed 3 --grid test --trail 1.6 --voices " + path("voices.txt") + " --g711 1 --snr 15:25 " +
                        "--out " + set + "/test --audio " + set);
        EXPECT_EQ(r.status, 0) << r.err;
        return set;
    }
    ToolRun eval(const std::string& options) const { return run(kTool + " --model " + kModel + " " + options); }
};

// "NAME TEXT" lines of what stt_eval printed as recognised.
std::string recognisedLines(const std::string& out)
{
    std::istringstream in(out);
    std::string text, line;
    const std::string mark = " recognised: ";
    while (std::getline(in, line)) {
        size_t at = line.find(mark);
        if (at == std::string::npos)
            continue;
        std::string heard = line.substr(at + mark.size());
        size_t error = heard.find("   <- error");
        text += line.substr(0, line.find(' ')) + " " + heard.substr(0, error) + "\n";
    }
    return text;
}

// The summary lines "%WER ...", "%SylER ...", "%SER ...".
std::string summary(const std::string& out)
{
    std::istringstream in(out);
    std::string text, line;
    while (std::getline(in, line))
        if (line.rfind("%WER", 0) == 0 || line.rfind("%SylER", 0) == 0 || line.rfind("%SER", 0) == 0)
            text += line + "\n";
    return text;
}

TEST_F(SttEval, ScoresAsWordErrorRateDoesOnTheTextsItRecognised)
{
    std::string set = makeSet("set");
    ToolRun r = eval("--threads 2 " + set);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string heard = recognisedLines(r.out);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), '\n'), 5) << r.out;
    writeText(path("heard.txt"), heard);
    ToolRun scored = run(std::string(WORD_ERROR_RATE) + " " + set + "/test.txt " + path("heard.txt"));
    ASSERT_EQ(scored.status, 0) << scored.err;
    std::string lines = summary(r.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << r.out;
    EXPECT_EQ(lines, summary(scored.out));
    EXPECT_NE(r.out.find("end point: "), std::string::npos) << r.out;

    // The same set as WAV files, written by ffmpeg with a metadata chunk before the samples.
    fs::create_directories(path("wav"));
    fs::copy_file(set + "/test.txt", path("wav/test.txt"));
    std::istringstream names(readText(set + "/test.txt"));
    for (std::string name, words; names >> name && std::getline(names, words);)
        ASSERT_EQ(run("ffmpeg -v error -f s16le -ar 8000 -ac 1 -i " + set + "/" + name + ".raw " + path("wav/" + name + ".wav"))
                      .status,
                  0);
    ToolRun wav = eval("--threads 2 " + path("wav"));
    ASSERT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(recognisedLines(wav.out), heard);
}

// Word counts of the "== by COLUMN" lines: the spoken words of every value, added up.
int spokenWordsByValue(const std::string& out, const std::string& column, std::map<std::string, int>* values)
{
    std::istringstream in(out.substr(out.find("== by " + column)));
    std::string line;
    std::getline(in, line);
    int total = 0;
    while (std::getline(in, line) && !line.empty() && line.rfind("==", 0) != 0) {
        std::istringstream fields(line);
        std::string value, label, rate, bracket, errors, slash, spoken;
        fields >> value >> label >> rate >> bracket >> errors >> slash >> spoken;
        (*values)[value] = std::stoi(spoken);
        total += std::stoi(spoken);
    }
    return total;
}

TEST_F(SttEval, BreaksTheScoreDownByColumnsOfTheConditionsFile)
{
    std::string set = makeSet("set");
    ToolRun r = eval("--threads 2 --by voice --by codec " + set);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string words = summary(r.out);
    int spoken = std::stoi(words.substr(words.find('/') + 1));
    std::map<std::string, int> voices, codecs;
    EXPECT_EQ(spokenWordsByValue(r.out, "voice", &voices), spoken) << r.out;
    EXPECT_EQ(spokenWordsByValue(r.out, "codec", &codecs), spoken) << r.out;
    for (const auto& v : voices)
        EXPECT_TRUE(v.first == "f1" || v.first == "m3") << v.first;
    for (const auto& c : codecs)
        EXPECT_TRUE(c.first == "mulaw" || c.first == "alaw") << c.first;

    // A group of utterances without a spoken word has errors but no rate: it once read 0.00%.
    fs::copy_file(set + "/u000003_00000.raw", set + "/unsaid.raw");
    writeText(set + "/test.txt", readText(set + "/test.txt") + "unsaid\n");
    std::string kinds = "name kind\nunsaid unsaid\n";
    std::istringstream names(readText(set + "/test.txt"));
    for (std::string line; std::getline(names, line);)
        if (line.rfind("unsaid", 0) != 0)
            kinds += line.substr(0, line.find(' ')) + " said\n";
    writeText(path("kinds.cond"), kinds);
    ToolRun groups = eval("--threads 2 --by kind --conditions " + path("kinds.cond") + " " + set);
    ASSERT_EQ(groups.status, 0) << groups.err;
    size_t at = groups.out.find("\nunsaid ", groups.out.find("== by kind"));
    ASSERT_NE(at, std::string::npos) << groups.out;
    std::string line = groups.out.substr(at + 1, groups.out.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find("%WER    n/a [ "), std::string::npos) << line;
    EXPECT_NE(line.find(" /     0, "), std::string::npos) << line;
}

// Each utterance has a recogniser of its own, whichever thread takes it, and --whole decodes
// what follows the end point too.
TEST_F(SttEval, ThreadsRecogniseWhatOneThreadDoes)
{
    std::string set = makeSet("set");
    ToolRun one = eval("--threads 1 " + set), three = eval("--threads 3 " + set);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(recognisedLines(one.out), recognisedLines(three.out));
    ToolRun whole = eval("--threads 3 --whole " + set);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out.find("end point: "), std::string::npos) << whole.out;
    EXPECT_EQ(recognisedLines(whole.out), recognisedLines(eval("--threads 1 --whole " + set).out));
}

// A bound that fails says so in one line naming the rate, the bound and the set: the word error
// rate's and the sentence error rate's (whole answers) alike.
TEST_F(SttEval, MaxWerAndMaxSerSetTheStatus)
{
    std::string set = makeSet("set");
    // A transcript no model can match: one wrong word in every utterance.
    std::string wrong;
    std::istringstream in(readText(set + "/test.txt"));
    for (std::string line; std::getline(in, line);)
        wrong += line + " 구구구\n";
    writeText(set + "/test.txt", wrong);
    ToolRun within = eval("--threads 2 --max-wer 100 " + set);
    EXPECT_EQ(within.status, 0);
    EXPECT_EQ(within.err, "");
    ToolRun above = eval("--threads 2 --max-wer 1 " + set);
    EXPECT_EQ(above.status, 1);
    EXPECT_EQ(above.errLines(), 1) << above.err;
    EXPECT_EQ(above.err.rfind("stt_eval: the word error rate of " + set + " is ", 0), 0u) << above.err;
    EXPECT_NE(above.err.find("%, above --max-wer 1%\n"), std::string::npos) << above.err;
    // Both streams in one file: the line follows the whole table, never inside one of its rows.
    ToolRun merged = run("(" + kTool + " --model " + kModel + " --threads 2 --max-wer 1 " + set + " 2>&1)");
    EXPECT_EQ(merged.status, 1);
    EXPECT_EQ(merged.out.size() - merged.out.rfind("\nstt_eval: the word error rate of "), above.err.size() + 1)
        << merged.out;
    ToolRun allWrong = eval("--threads 2 --max-ser 100 " + set);
    EXPECT_EQ(allWrong.status, 0);
    EXPECT_EQ(allWrong.err, "");
    ToolRun serAbove = eval("--threads 2 --max-wer 100 --max-ser 99.5 " + set);
    EXPECT_EQ(serAbove.status, 1);
    EXPECT_EQ(serAbove.err, "stt_eval: the sentence error rate of " + set + " is 100.00% (5 of 5 utterances wrong), " +
                                "above --max-ser 99.5%\n");
}

// A gateway may pack 10 ms or 5 ms of audio in a datagram: the end-point loop then takes steps
// too short for the frames its detector releases at the onset of speech, and the call must still
// be heard as in 20 ms datagrams.
TEST_F(SttEval, ShortDatagramsAreHeardAsFullOnes)
{
    std::string set = makeSet("set");
    ToolRun full = eval("--threads 2 --datagram 640 " + set);
    ASSERT_EQ(full.status, 0) << full.err;
    std::string heard = recognisedLines(full.out);
    ASSERT_EQ(std::count(heard.begin(), heard.end(), '\n'), 5) << full.out;
    for (int bytes : {320, 160, 100, 80}) {
        SCOPED_TRACE(bytes);
        ToolRun r = eval("--threads 2 --datagram " + std::to_string(bytes) + " " + set);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(recognisedLines(r.out), heard);
    }
}

void writePcm(const std::string& path, const std::vector<short>& pcm)
{
    writeText(path, std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
}

// Calls in which nobody speaks are heard as nothing, whole or cut at the end point: every
// network forces at least one word, and a caller who said nothing must not confirm.
TEST_F(SttEval, CallsWithoutSpeechAreHeardAsNothing)
{
    std::string set = makeSet("set");
    std::string spoken = readText(set + "/u000003_00000.raw");
    std::string quiet = path("quiet");
    fs::create_directories(quiet);
    const int kSamples = 3 * 8000;
    std::vector<short> silence(kSamples, 0), faint(kSamples), tone(kSamples), brief(320), long_silence(13 * 8000, 0);
    unsigned noise = 1;
    for (int i = 0; i < kSamples; ++i) {
        noise = noise * 1103515245u + 12345u;
        faint[i] = static_cast<short>(static_cast<int>(noise >> 16) % 17 - 8);
        // A line tone of 425 Hz from the start of the call.
        tone[i] = static_cast<short>(2000 * std::sin(2 * M_PI * 425 * i / 8000.0));
    }
    // 0.04 s of the loudest part of a spoken string.
    memcpy(brief.data(), spoken.data() + spoken.size() / 2, brief.size() * 2);
    struct Case {
        const char* name;
        const std::vector<short>& pcm;
    } cases[] = {{"silence", silence}, {"faint_noise", faint}, {"line_tone", tone}, {"brief", brief},
                 {"long_silence", long_silence}};
    std::string names;
    for (const Case& c : cases) {
        writePcm(quiet + "/" + c.name + ".raw", c.pcm);
        names += std::string(c.name) + "\n";
    }
    // A set must hold spoken words: the spoken string itself joins the calls without speech.
    std::ifstream transcripts(set + "/test.txt");
    std::string line;
    while (std::getline(transcripts, line) && line.rfind("u000003_00000 ", 0) != 0) {
    }
    ASSERT_FALSE(line.empty());
    writeText(quiet + "/u000003_00000.raw", spoken);
    writeText(quiet + "/test.txt", names + line + "\n");
    for (const char* whole : {"", "--whole "}) {
        SCOPED_TRACE(whole);
        ToolRun r = eval("--threads 2 " + std::string(whole) + quiet);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string heard = "\n" + recognisedLines(r.out);
        for (const Case& c : cases)
            EXPECT_NE(heard.find("\n" + std::string(c.name) + " \n"), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("\n5 calls without speech: 0 given words\n"), std::string::npos) << r.out;
        // The call's limit is named as the server names it.
        EXPECT_EQ(r.out.find("long_silence cut by the 12 s limit: 12.08 s of audio taken\n") != std::string::npos,
                  *whole == '\0')
            << r.out;
    }
}

// --ends says where each call ended: a spoken string some time after its words (the end point
// waits for a second of silence) and before its audio ends; a call without speech when its
// audio does, or at the call's limit; with --whole too, as the call is still listened to.
TEST_F(SttEval, EndsSayWhereEachCallEnded)
{
    std::string set = makeSet("set");
    std::vector<short> silence(3 * 8000, 0), long_silence(13 * 8000, 0);
    writePcm(set + "/silence.raw", silence);
    writePcm(set + "/long_silence.raw", long_silence);
    std::ofstream(set + "/test.txt", std::ios::app) << "silence\nlong_silence\n";
    std::map<std::string, double> wordsEnd;
    std::ifstream conditions(set + "/test.cond");
    std::string line, field;
    std::getline(conditions, line);
    std::vector<std::string> header;
    for (std::istringstream names(line); names >> field;)
        header.push_back(field);
    while (std::getline(conditions, line)) {
        std::istringstream fields(line);
        std::map<std::string, std::string> row;
        for (const std::string& name : header)
            fields >> row[name];
        wordsEnd[row["name"]] = std::stod(row["words_to_s"]);
    }
    ASSERT_EQ(wordsEnd.size(), 5u);
    for (const char* whole : {"", "--whole "}) {
        SCOPED_TRACE(whole);
        ToolRun r = eval("--threads 2 --ends " + std::string(whole) + set);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nsilence ends at 3.000 s\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nlong_silence ends at 12.080 s\n"), std::string::npos) << r.out;
        for (const auto& [name, end] : wordsEnd) {
            size_t at = r.out.find("\n" + name + " ends at ");
            ASSERT_NE(at, std::string::npos) << name << "\n" << r.out;
            double ended = std::stod(r.out.substr(at + name.size() + 10));
            double length = fs::file_size(set + "/" + name + ".raw") / 16000.0;
            EXPECT_GT(ended, end + 0.5) << name;
            EXPECT_LE(ended, length) << name;
        }
    }
}

// Lines without words are calls without speech, scored apart from the spoken ones: how many of
// them were given any word, in the whole and in each group of --by, with --max-given failing a
// set where more than that share of them were. Here two calls without words hold a spoken
// string, which the model hears, and two hold silence.
TEST_F(SttEval, ScoresCallsWithoutSpeechApart)
{
    std::string set = makeSet("set");
    std::string quiet = path("quiet");
    fs::create_directories(quiet);
    writePcm(quiet + "/silent1.raw", std::vector<short>(16000, 0));
    writePcm(quiet + "/silent2.raw", std::vector<short>(24000, 0));
    for (const char* name : {"u000003_00000", "u000003_00001"})
        fs::copy_file(set + "/" + name + ".raw", quiet + "/" + name + ".raw");
    writeText(quiet + "/test.txt", "silent1\nu000003_00000\nsilent2\nu000003_00001\n");
    writeText(quiet + "/test.cond", "name kind\nsilent1 silence\nsilent2 silence\nu000003_00000 talk\n"
                                    "u000003_00001 talk\n");
    ToolRun r = eval("--threads 2 --by kind " + quiet);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("%WER n/a [ 0 / 0, 0 ins, 0 del, 0 sub ]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("%SER n/a [ 0 / 0 ]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n4 calls without speech: 2 given words\n"), std::string::npos) << r.out;
    std::string groups = r.out.substr(r.out.find("== by kind"));
    EXPECT_NE(groups.find("%SER    n/a [ 0 / 0 ]  2 calls without speech"), std::string::npos) << groups;
    EXPECT_NE(groups.find("  2 calls without speech: 0 given words\n"), std::string::npos) << groups;
    EXPECT_NE(groups.find("  2 calls without speech: 2 given words\n"), std::string::npos) << groups;
    EXPECT_EQ(eval("--threads 2 --max-given 50 " + quiet).status, 0);
    ToolRun above = eval("--threads 2 --max-given 49 " + quiet);
    EXPECT_EQ(above.status, 1);
    EXPECT_EQ(above.err, "stt_eval: 2 of 4 calls without speech in " + quiet +
                             " were given words (50.00%), above --max-given 49%\n");
}

// A model directory that lacks a part, or whose parts do not fit one another, is refused with
// one line naming the file and what does not fit, instead of scoring every utterance as heard
// as nothing or without some word; one without its end-point options is scored, with a line
// saying which end point is used.
TEST_F(SttEval, ModelThatDoesNotFitIsRefusedWithOneLineNamingTheFile)
{
    std::string set = makeSet("set");
    const std::string phrases = kModel + "/../phrases/stt_images_dnn/";
    writeText(path("seven.txt"), "영\n공\n일\n이\n삼\n사\n오\n");
    struct Case {
        const char* name;
        std::string breaks;  // shell commands run in a copy of the model directory
        int status;
        std::string named;
        bool check = false;  // --check says the same
    };
    const Case cases[] = {
        {"no tagging model", "rm stt_images_dnn/tagging.release.bin", 1,
         "lacks stt_images_dnn/tagging.release.bin"},
        {"no chunking model", "rm stt_images_dnn/chunking.release.bin", 1,
         "lacks stt_images_dnn/chunking.release.bin"},
        {"empty symbol image", "printf '\\1\\0\\0\\0\\0\\0\\0\\0' > stt_images_dnn/stt_release.sym.bin", 1,
         "stt_release.sym.bin\" (0 symbols) does not name"},
        {"unreadable symbol image", "printf 'sym' > stt_images_dnn/stt_release.sym.bin", 1,
         "cannot read the symbol image \""},
        {"symbol image of seven words",
         std::string(DEC_SYMTOOL) + " build " + path("seven.txt") + " stt_images_dnn/stt_release.sym.bin > /dev/null", 1,
         "puts out word 10, which the symbol image"},
        {"network of the phrase model", "cp " + phrases + "final.dnn.* stt_images_dnn/", 1,
         "final.dnn.adapt.bin\" has 78 outputs, the acoustic model image"},
        // Features narrower than the network reads: recognition read past them and a long
        // utterance ended stt_eval with SIGSEGV, leaving its working folder behind.
        {"features without the stacking line", "sed -i /FRONTEND_OPTION_DOLDA/d conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg gives frames of 40 floats, the network stt_images_dnn/final.dnn.adapt.bin reads "
         "frames of 840", true},
        // A value that leaves the end-point front end without a width once said the default end
        // point was used, then refused the model quoting a width that is not in the file.
        {"an end-point value refused", "sed -i 's/^CMS_INPUTDIM = .*/CMS_INPUTDIM = 0/' conf/frontend_53.cfg", 1,
         "/ does not fit: conf/frontend_53.cfg: line 15: CMS_INPUTDIM = 0 is refused"},
        // Option lines once skipped or read as off without a word, and a model served another text.
        {"a key cut by a comment sign",
         "sed -i 's/^CMS_OPTION_POLEFILTERING/CMS_OPTION_#POLEFILTERING/' conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg: line 33: \"CMS_OPTION_\" is not KEY = VALUE", true},
        {"a key in lower case", "sed -i 's/^CMS_LEN_BLOCK/cms_len_block/' conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg: line 34: \"cms_len_block = 50\" is not KEY = VALUE"},
        {"a colon for the equals sign", "sed -i 's/^FRONTEND_OPTION_DOCMS = 1/FRONTEND_OPTION_DOCMS : 1/' conf/frontend_dnn.cfg",
         1, "conf/frontend_dnn.cfg: line 9: \"FRONTEND_OPTION_DOCMS : 1\" is not KEY = VALUE"},
        {"a key given twice", "echo 'FRONTEND_OPTION_DOWF = 0' >> conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg: line 35: FRONTEND_OPTION_DOWF is given again (first on line 7)"},
        {"a flag of yes", "sed -i 's/^FRONTEND_OPTION_DOCMS = 1/FRONTEND_OPTION_DOCMS = yes/' conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg: line 9: FRONTEND_OPTION_DOCMS = yes is read as neither 0 nor 1"},
        {"a flag of nan", "sed -i 's/^FRONTEND_OPTION_DOAGC = 0/FRONTEND_OPTION_DOAGC = nan/' conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg: line 8: FRONTEND_OPTION_DOAGC = nan is read as neither 0 nor 1"},
        {"options cut inside a line", "truncate -s -2 conf/frontend_dnn.cfg", 1,
         "conf/frontend_dnn.cfg: line 34: the file ends inside the line", true},
        {"an end-point flag of yes", "sed -i 's/^MFCC_OPTION_USEINTRALOGE = 1/MFCC_OPTION_USEINTRALOGE = yes/' "
         "conf/frontend_53.cfg", 1, "/ does not fit: conf/frontend_53.cfg: line 12: MFCC_OPTION_USEINTRALOGE = yes is "
         "read as 0", true},
        // Search settings once never checked: a failed read was logged at INFO and the model served.
        {"a word weight below 0", "sed -i 's/^LM_WEIGHT = .*/LM_WEIGHT = -5/' conf/stt_vorel.cfg", 1,
         "/ does not fit: conf/stt_vorel.cfg: line 7: LM_WEIGHT = -5 is not a number from 0.1 to 100", true},
        {"a word weight of 1e30", "sed -i 's/^LM_WEIGHT = .*/LM_WEIGHT = 1e30/' conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 7: LM_WEIGHT = 1e30 is not a number from 0.1 to 100"},
        // Taken, but every call came back empty: the model is scored with a line that says so.
        {"a word weight of 7", "sed -i 's/^LM_WEIGHT = .*/LM_WEIGHT = 7/' conf/stt_vorel.cfg", 0,
         "stt_eval: WARN: model folder " + path("a word weight of 7") + "/: conf/stt_vorel.cfg sets LM_WEIGHT = 7, "
         "outside 0.8-1.7, where the trained models keep their accuracy", true},
        {"a beam below 0", "sed -i 's/^GENBEAM = .*/GENBEAM = -200/' conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 4: GENBEAM = -200 is not a number from 1 to 1e+06"},
        {"a beam of 0", "sed -i 's/^GENBEAM = .*/GENBEAM = 0/' conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 4: GENBEAM = 0 is not a number from 1 to 1e+06"},
        // The path without a word weighed beyond any arc of a network: every call, or none, empty.
        {"a no-word penalty beyond any arc weight", "sed -i 's/^NO_WORD_PENALTY = .*/NO_WORD_PENALTY = 2e4/' "
         "conf/stt_vorel.cfg", 1, "conf/stt_vorel.cfg: line 15: NO_WORD_PENALTY = 2e4 is not a number from -10000 to "
         "10000"},
        {"a misspelt key", "echo 'GENBEEM = 5' >> conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 16: GENBEEM is no search setting"},
        // Once taken: where memory is bounded every text came back empty, with exit status 0.
        {"a result room of 2 GB", "echo 'RBUFFER_SIZE = 2147483647' >> conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 16: RBUFFER_SIZE = 2147483647 is not a whole number from 1024 to 1e+07", true},
        {"a line of no setting", "echo 'GARBAGE' >> conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 16: \"GARBAGE\" is not KEY = VALUE"},
        {"no search settings", "rm conf/stt_vorel.cfg", 1, "/ does not fit: conf/stt_vorel.cfg: cannot be opened"},
        // A word's name zeroed once gave texts with an empty word ("삼  사").
        {"a word without a name", "perl -0777 -pi -e 's/\\xbb\\xef/\\x00\\x00/' stt_images_dnn/stt_release.sym.bin", 1,
         "stt_release.sym.bin\" names symbol 6 with an empty name", true},
        {"a word name of no text", "perl -0777 -pi -e 's/\\xbb\\xef/\\xff\\xff/' stt_images_dnn/stt_release.sym.bin", 1,
         "with bytes that are not CP949 text"},
        // Served once at the front end's default end point, and without the user dictionary's
        // words after a line per post-processor worker: one check of the folder refuses both.
        {"no end-point options", "rm conf/frontend_53.cfg", 1, "/ lacks conf/frontend_53.cfg", true},
        {"no user dictionary", "rm stt_images_dnn/user_dic.txt", 1, "/ lacks stt_images_dnn/user_dic.txt", true},
        // A folder, or a file that opens and then fails to read (the process's own memory from its
        // start gives an I/O error), once passed as an empty file: the end point at the front
        // end's defaults lost words, the search ran at the decoder's defaults.
        {"end-point options a folder", "rm conf/frontend_53.cfg && mkdir conf/frontend_53.cfg", 1,
         "/ does not fit: conf/frontend_53.cfg: cannot read the file: Is a directory", true},
        {"end-point options unreadable", "ln -sf /proc/self/mem conf/frontend_53.cfg", 1,
         "/ does not fit: conf/frontend_53.cfg: cannot read the file: Input/output error"},
        {"search settings a folder", "rm conf/stt_vorel.cfg && mkdir conf/stt_vorel.cfg", 1,
         "/ does not fit: conf/stt_vorel.cfg: cannot read the file: Is a directory", true},
        {"search settings unreadable", "ln -sf /proc/self/mem conf/stt_vorel.cfg", 1,
         "/ does not fit: conf/stt_vorel.cfg: cannot read the file: Input/output error"},
        {"user dictionary a folder", "rm stt_images_dnn/user_dic.txt && mkdir stt_images_dnn/user_dic.txt", 1,
         "/ does not fit: stt_images_dnn/user_dic.txt: cannot read the file: Is a directory", true},
        {"user dictionary unreadable", "ln -sf /proc/self/mem stt_images_dnn/user_dic.txt", 1,
         "/ does not fit: stt_images_dnn/user_dic.txt: cannot read the file: Input/output error", true},
        // The check and the reader once parted on these: the reader refused a model the check
        // passed without naming the line, or took a comment's tail for a setting.
        {"an indented comment sign before a key", "echo '  #GENBEAM = 100' >> conf/stt_vorel.cfg", 1,
         "conf/stt_vorel.cfg: line 16: #GENBEAM is no search setting (a comment has its # first on the line)", true},
        {"an indented note", "echo '  # beam (wider is slower)' >> conf/stt_vorel.cfg", 0, ""},
        {"a long comment ending in an end point", "sed -i \"1i #$(printf 'x%.0s' $(seq 254))EPD_LEN_TRAILINGSILENCE = 5\" "
         "conf/frontend_53.cfg", 0, ""},
    };
    const ToolRun whole = run("TMPDIR='" + dir + "' " + kTool + " --model '" + kModel + "' --threads 2 " + set);
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const Case& c : cases) {
        std::string model = path(c.name);
        fs::copy(kModel, model, fs::copy_options::recursive);
        ASSERT_EQ(run("cd '" + model + "' && (" + c.breaks + ")").status, 0) << c.name;
        ToolRun r = run("TMPDIR='" + dir + "' " + kTool + " --model '" + model + "' --threads 2 " + set);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // A refusal or a warning is one line; a folder taken without a word is scored as the
        // folder it was copied from.
        EXPECT_EQ(r.errLines(), c.named.empty() ? 0 : 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.empty(), c.status != 0) << c.name;
        if (c.named.empty())
            EXPECT_EQ(r.out, whole.out) << c.name;
        if (!c.check)
            continue;
        // --check loads the model as scoring does, without a set: scripts/model-dir runs it (and
        // the build, whose model directories model-dir makes, sees it take a model that fits).
        ToolRun check = run("TMPDIR='" + dir + "' " + kTool + " --model '" + model + "' --check");
        EXPECT_EQ(check.status, c.status) << c.name << ": " << check.err;
        EXPECT_EQ(check.err, r.err) << c.name;
        EXPECT_EQ(check.out, "") << c.name;
    }
    // Every refusal removed the working folder: none is left in the scratch folder it was made in.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind("stt_eval.", 0), 0u) << e.path();
}

// The working folder is made in TMPDIR and entered: a relative TMPDIR once left one behind on
// every run, removed from the wrong folder.
TEST_F(SttEval, LeavesNothingInARelativeTmpdir)
{
    fs::create_directories(path("tmp"));
    ToolRun r = run("cd '" + dir + "' && TMPDIR=tmp " + kTool + " --model " + kModel + " --check");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_empty(path("tmp")));
}

// --list prints a set as scoring reads it, for scripts/demo --set: a test.txt saved by a Windows
// editor (a byte-order mark, CRLF) gives the names and words the set holds, and each utterance's
// audio file, .raw or .wav.
TEST_F(SttEval, ListsASetAsItIsReadForScoring)
{
    std::string set = path("windows");
    fs::create_directories(set);
    writeText(set + "/test.txt", "\xEF\xBB\xBF" "call1 카드  분실\r\n\r\ncall2\t삼 일\r\n");
    writeText(set + "/call1.raw", std::string(3200, '\0'));
    ASSERT_EQ(run("ffmpeg -v error -f s16le -ar 8000 -ac 1 -i " + set + "/call1.raw " + set + "/call2.wav").status, 0);
    ToolRun r = run(kTool + " --list " + set);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "call1\t카드 분실\t" + set + "/call1.raw\ncall2\t삼 일\t" + set + "/call2.wav\n");
    fs::remove(set + "/call1.raw");
    expectRefusal(run(kTool + " --list " + set), 1, "cannot read " + set + "/call1.raw", "audio missing");
}

TEST_F(SttEval, RefusesBadInputWithOneLineNamingIt)
{
    std::string set = makeSet("set");
    fs::create_directories(path("noaudio"));
    writeText(path("noaudio/test.txt"), "u1 삼 일\n");
    fs::create_directories(path("wide"));
    writeText(path("wide/test.txt"), "u1 삼 일\n");
    ASSERT_EQ(run("ffmpeg -v error -f s16le -ar 8000 -ac 1 -i " + set + "/u000003_00000.raw -ar 16000 " +
                  path("wide/u1.wav")).status, 0);
    fs::create_directories(path("model/conf"));
    // Sets with faulty transcripts; each would be refused before any recognition.
    const std::string audio = set + "/u000003_00000.raw";
    auto badSet = [&](const std::string& name, const std::string& transcripts) {
        fs::create_directories(path(name));
        writeText(path(name + "/test.txt"), transcripts);
        fs::copy_file(audio, path(name + "/u1.raw"));
        return kTool + " --model " + kModel + " " + path(name);
    };
    const std::string longName(300, 'u');
    fs::create_directories(path("empty"));
    writeText(path("empty/u2.raw"), "");
    const std::string outside = "../" + fs::path(set).filename().string() + "/u000003_00000";
    struct Case {
        const char* what;
        std::string command;
        int status;
        std::string named;
    };
    const Case cases[] = {
        {"no model", kTool + " " + set, 2, "no --model DIR given"},
        {"no set", kTool + " --model " + kModel, 2, "no test set folder given"},
        {"a set to check", kTool + " --model " + kModel + " --check " + set, 2, "--check takes no test set"},
        {"unknown option", kTool + " --model " + kModel + " --speed 2 " + set, 2, "unknown option --speed"},
        {"threads not a number", kTool + " --model " + kModel + " --threads two " + set, 2, "--threads two"},
        {"max-wer not a number", kTool + " --model " + kModel + " --max-wer 3% " + set, 2, "--max-wer 3%"},
        {"max-ser above 100", kTool + " --model " + kModel + " --max-ser 101 " + set, 2,
         "--max-ser 101 is not a percentage from 0 to 100"},
        {"max-given above 100", kTool + " --model " + kModel + " --max-given 150 " + set, 2,
         "--max-given 150 is not a percentage from 0 to 100"},
        {"option without value", kTool + " --model " + kModel + " " + set + " --by", 2, "--by needs a value"},
        {"no such set", kTool + " --model " + kModel + " " + path("none"), 1, "no test set in " + path("none")},
        {"audio missing", kTool + " --model " + kModel + " " + path("noaudio"), 1, "cannot read " + path("noaudio/u1.raw")},
        {"WAV file of 16 kHz", kTool + " --model " + kModel + " " + path("wide"), 1,
         path("wide/u1.wav") + " is a WAV file of 16000 Hz, 1 channel(s), 16-bit PCM"},
        {"no such column", kTool + " --model " + kModel + " --by speed " + set, 1, "test.cond has no column speed"},
        {"no conditions file", kTool + " --model " + kModel + " --by voice " + path("noaudio"), 2,
         "--by voice needs a conditions file"},
        {"model without front end", kTool + " --model " + path("model") + " " + set, 1,
         "the model directory has no " + path("model") + "/conf/frontend_dnn.cfg"},
        {"a name twice", badSet("twice", "u1 삼 일\nu1 삼 일\n"), 1,
         path("twice/test.txt") + ":2: u1 is named twice (first on line 1)"},
        {"a name outside the set", badSet("outside", "u1 삼 일\n" + outside + " 삼\n"), 1,
         path("outside/test.txt") + ":2: " + outside + " holds a path"},
        {"a name too long for a file", badSet("long", longName + " 삼 일\n"), 1,
         path("long/test.txt") + ":1: the name is 300 bytes long, too long for a file name"},
        {"an empty audio file", badSet("empty", "u1 삼\nu2 일\n"), 1, path("empty/u2.raw") + " holds no samples"},
        // Once one utterance "u1 삼" and the word "b", and the file u1 read for the name "u1\0b".
        {"a lone carriage return", badSet("cr", "u1 삼\rb 일\n"), 1,
         path("cr/test.txt") + ":1: holds the control character 0x0D"},
        {"a NUL in a name", badSet("nul", std::string("u1\0b 삼\n", 9)), 1,
         path("nul/test.txt") + ":1: holds the control character 0x00"},
        {"CP949 words", badSet("cp949", "u1 \xBB\xEF \xC0\xCF\n"), 1, path("cp949/test.txt") + ":1: not UTF-8"},
        // A no-break space copied from a web page once made one word of two: WER 200% for a right answer.
        {"a no-break space", badSet("nbsp", "u1 삼\u00a0일\n"), 1,
         path("nbsp/test.txt") + ":1: holds U+00A0, a space other than the blank: only blanks and tabs part words"},
        {"UTF-16 words", badSet("utf16", std::string("\xFF\xFE" "u\0" "1\0" " \0" "\xBC\xC0" "\n\0", 12)), 1,
         path("utf16/test.txt") + ": UTF-16 text, not UTF-8 (iconv -f UTF-16 -t UTF-8 converts it)"},
    };
    for (const Case& c : cases)
        expectRefusal(run(c.command), c.status, c.named, c.what);
    // A model that does not load: the refusal says why.
    fs::copy(kModel + "/conf", path("model/conf"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    expectRefusal(run(kTool + " --model " + path("model") + " " + set), 1,
                  "stt_eval: the model in " + path("model") + " does not load: CVorel::createMaster() - "
                  "createMasterVorelDNN - Fail .. model folder " + path("model") + "/ lacks "
                  "stt_images_dnn/stt_release.sam.bin",
                  "model without images");
    ToolRun help = run(kTool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: stt_eval"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
