// corpus_make as a user runs it: output folders are made, and bad options, words espeak-ng
// speaks in another language, folders that cannot be made and files that cannot be written are
// refused with one line naming them, a failure status and none of the command's files left.
#include "NoiseSlope.h"
#include "ToolRun.h"
#include "telephone_channel.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::string kTool = CORPUS_MAKE;
const std::string kDigits = TOVAN_SOURCE_DIR "/models/demo-trained";

struct CorpusMake : ToolTest {
    // The files below the scratch folder, as paths relative to it.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (!e.is_directory())
                names.push_back(fs::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    ToolRun set(const std::string& options) const
    {
        return run("cd " + dir + " && " + kTool + " set --lang " + kDigits + " --count 3 --seed 5 " + options);
    }
    // Sets of the same calls, each NAME/set with its audio in NAME, made with its own options and
    // the common ones; false after a failure.
    bool makeSets(const std::string& common, const std::vector<std::pair<std::string, std::string>>& sets) const
    {
        for (const auto& [name, options] : sets) {
            ToolRun r = set("--out " + name + "/set --audio " + name + " " + options + common);
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            if (r.status != 0)
                return false;
        }
        return true;
    }
};

// Lines of the messages other than the progress count, which ends in "frames".
std::vector<std::string> messages(const ToolRun& r)
{
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find(" frames") == std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST_F(CorpusMake, RefusesBadInputWithOneLineNamingItAndLeavesNothing)
{
    writeText(path("file"), "not a folder");
    fs::create_directories(path("audio"));
    fs::create_symlink("/dev/full", path("audio/u000005_00001.raw"));  // a disk that is full
    fs::create_symlink("/dev/full", path("full.bin"));
    writeText(path("voices.txt"), "# variants\nklatt\nnosuch\n");
    writeText(path("phrases.txt"), "# phrases\n삼 일\n백 일\n");
    writeText(path("cp949.txt"), "# phrases\n\xBB\xEF \xC0\xCF\n");
    writeText(path("control.txt"), "# phrases\n삼\t일\n삼 일\x1b\n");
    const std::string options = readText(TOVAN_SOURCE_DIR "/models/demo-trained/conf/frontend_dnn.cfg");
    writeText(path("twice.cfg"), "FRONTEND_OPTION_DOWF = 0\nFRONTEND_OPTION_DOWF = 0\n");
    writeText(path("flag2.cfg"), "FRONTEND_OPTION_DOCMS = 2\n" + options);
    writeText(path("cut.cfg"), "FRONTEND_OPTION_DODELTA = 0\nFRONTEND_OPTION_DOC");
    struct Case {
        const char* what;
        std::string command;
        int status;
        std::string named;
    };
    const std::string lang = "cd " + dir + " && " + kTool + " lang --out lang --words ";
    const std::string set = "cd " + dir + " && " + kTool + " set --lang " + kDigits + " --count 3 --seed 5 ";
    const Case cases[] = {
        {"a word in another language", lang + "'일 ARS 이'", 1,
         "ARS: espeak-ng switched to another language; give its phones by hand"},
        {"another English word", lang + "'hello 일'", 1, "hello: espeak-ng switched to another language"},
        {"lexicon folder below a file", kTool + " lang --words 일 --out " + path("file/lang"), 1,
         "cannot make the folder " + path("file/lang")},
        {"data set below a file", set + "--out file/sub/train", 1, "cannot make the folder file/sub"},
        {"audio folder is a file", set + "--out train --audio file", 1, "cannot make the folder file"},
        {"audio onto a full disk", set + "--out train --norm norm.bin --audio audio", 1,
         "cannot write audio/u000005_00001.raw"},
        {"normalisation onto a full disk", set + "--out train --norm full.bin", 1, "cannot write full.bin"},
        {"count not a number", set + "--out train --count 3x", 2, "--count 3x is not a whole number"},
        {"no such grid", set + "--out train --grid dev", 2, "--grid dev is neither train nor test"},
        {"unknown option", set + "--out train --speed 3", 2, "unknown option --speed"},
        {"option without value", set + "--out", 2, "--out needs a value"},
        {"fewer words at most than at least", set + "--out train --min-words 4 --max-words 3", 2,
         "--max-words 3 is below --min-words 4"},
        {"share above one", set + "--out train --g711 1.5", 2, "--g711 1.5 is not a share from 0 to 1"},
        {"codec shares above one", set + "--out train --g711 0.6 --gsm 0.5", 2,
         "--g711 0.6 and --gsm 0.5 share more than all the calls"},
        {"no such noise", set + "--out train --noise white,pink", 2, "no noise pink (white, coloured, babble, rumble)"},
        {"SNR range not in 5 dB steps", set + "--out train --snr 5:12", 2, "--snr 5:12 is not LO:HI"},
        {"no SNR between for the test grid", set + "--out train --snr 10:10 --grid test", 2,
         "--grid test takes the levels between those of --snr"},
        {"no such voice variant", set + "--out train --voices voices.txt", 1,
         "voices.txt: espeak-ng has no voice variant nosuch"},
        {"voice list missing", set + "--out train --voices none.txt", 1, "none.txt: cannot open the file"},
        {"warp out of range", set + "--out train --warp 0.2:1", 2, "--warp 0.2:1 is not LO:HI with 0.5 <= LO"},
        {"trail range upside down", set + "--out train --trail 2:1", 2, "--trail 2:1 is not a number of seconds"},
        {"no such pause", set + "--out train --pause zeros,loud", 2, "no pause loud (none, zeros, hiss, g711)"},
        {"a sound that sits in no pause", set + "--out train --pause zeros --before music", 2,
         "--before music: no sound music (none, key, click, tone)"},
        {"a call without speech of a key alone", set + "--out train --no-speech key", 2,
         "no sound key (tone, dial, ringback, busy, keys, music)"},
        {"pause length below zero", set + "--out train --pause zeros --pause-len -1:2", 2,
         "--pause-len -1:2 is not a number of seconds"},
        {"length of a call without speech upside down", set + "--out train --no-speech music --no-speech-len 4:2", 2,
         "--no-speech-len 4:2 is not a number of seconds"},
        {"depth not a number", set + "--out train --under music --under-db ten", 2,
         "--under-db ten is not a number of dB"},
        // Lengths once taken until memory ran out (an abort, five files left behind), or beyond
        // what a sample count holds; options once ignored without the one they belong to.
        {"a pause of a million seconds", set + "--out train --pause zeros --pause-len 1e6", 2,
         "--pause-len 1e+06:1e+06 is longer than a call can be (at most 60 s)"},
        {"a pause of 1e300 s", set + "--out train --pause zeros --pause-len 1e300", 2, "--pause-len 1e+300:1e+300 is longer"},
        {"a trail of 1e5 s", set + "--out train --trail 1e5", 2, "--trail 100000:100000 is longer than a call can be"},
        {"a trail of 1e300 s", set + "--out train --trail 0.1:1e300", 2, "--trail 0.1:1e+300 is longer"},
        {"a sound alone of 1e7 s", set + "--out train --no-speech music --no-speech-len 1e7", 2,
         "--no-speech-len 1e+07:1e+07 is longer"},
        {"a sound alone of 0 s", set + "--out train --no-speech music --no-speech-len 0", 2,
         "--no-speech-len: a call without speech needs a sound longer than 0 s"},
        {"a pause of 0 s", set + "--out train --pause zeros --pause-len 0", 2, "--pause-len 0 makes no pause"},
        {"more utterances than a set holds", set + "--out train --count 5000000", 2,
         "--count 5000000 is more than a set holds (at most 1000000)"},
        {"a pause length without a pause", set + "--out train --pause-len 1:2", 2,
         "--pause-len belongs to --pause, which is not given"},
        {"a sound before without a pause", set + "--out train --before key", 2,
         "--before belongs to --pause, which is not given"},
        {"a depth without a sound under", set + "--out train --under-db 5", 2,
         "--under-db belongs to --under, which is not given"},
        {"a share without calls without speech", set + "--out train --no-speech-share 0.5", 2,
         "--no-speech-share belongs to --no-speech, which is not given"},
        {"a length without calls without speech", set + "--out train --no-speech-len 2:3", 2,
         "--no-speech-len belongs to --no-speech, which is not given"},
        {"a click's place without a click", set + "--out train --click-at 0.5:1", 2,
         "--click-at belongs to --click, which is not given"},
        {"a gap after the words of a day", set + "--out train --after key --after-gap 86400", 2,
         "--after-gap 86400:86400 is longer than a call can be"},
        {"a sound after the words that is no word's neighbour", set + "--out train --after music", 2,
         "--after music: no sound music (none, key, tone, burst)"},
        {"a click of no length", set + "--out train --pause zeros --click 0:50", 2,
         "--click 0:50 is not a number of milliseconds of 0 or more, nor LO:HI (1-1000)"},
        // Once first words of all samples 0, listed in the transcript all the same.
        {"first words too quiet to be heard", set + "--out train --quiet-first 200", 2,
         "--quiet-first 200 leaves the first words inaudible in 16-bit samples (at most 50 dB)"},
        {"first words quieter than any number", set + "--out train --quiet-first 10:1e300", 2,
         "--quiet-first 10:1e300 leaves the first words inaudible"},
        // Once taken: a first word with no onset, no sample of its first 180 ms above 0.
        {"an onset too soft to be heard", set + "--out train --soft-onset 200", 2,
         "--soft-onset 200 leaves the first word's onset inaudible in 16-bit samples (at most 50 dB)"},
        {"an onset softer than any number", set + "--out train --soft-onset 1e300", 2,
         "--soft-onset 1e300 leaves the first word's onset inaudible"},
        // Once calls of 61-63 s, whose words the server never heard: it hears 12 s of a call.
        {"a lead past what the server hears", set + "--out train --lead 58", 2,
         "--lead 58:58 puts words past the 12 s of a call the server hears (less than 12 s)"},
        {"zeros past what the server hears", set + "--out train --zeros 60", 2,
         "--zeros 60:60 puts words past the 12 s of a call the server hears"},
        {"zeros up to what the server hears", set + "--out train --zeros 1:12", 2, "--zeros 1:12 puts words past"},
        // Once a corpus of features the server never makes, with exit status 0; refused with the
        // line the model check gives, as make_sil_table does.
        {"front-end options with a key twice", set + "--out train --frontend twice.cfg", 1,
         "corpus_make: twice.cfg: line 2: FRONTEND_OPTION_DOWF is given again (first on line 1)"},
        {"front-end options with a flag of 2", set + "--out train --frontend flag2.cfg", 1,
         "corpus_make: flag2.cfg: line 1: FRONTEND_OPTION_DOCMS = 2 is read as neither 0 nor 1"},
        {"front-end options cut short", set + "--out train --frontend cut.cfg", 1,
         "corpus_make: cut.cfg: line 2: the file ends inside the line (cut short?)"},
        {"front-end options a folder", set + "--out train --frontend audio", 1,
         "corpus_make: audio: cannot read the file: Is a directory"},
        // The line's sounds and the network's zeros: nonsense, more than the server hears of a
        // call, a sound where it cannot go, and options without the one they belong to.
        {"a sound before the words that goes under them", set + "--out train --sound-before hum", 2,
         "--sound-before hum: no sound hum (none, breath, cough, thud, knock, laugh, click, key, tone, music, filler, voice)"},
        {"a breath under the whole call", set + "--out train --sound-under breath", 2,
         "--sound-under breath: no sound breath (none, hum, car, room, tv, talker)"},
        {"holes beyond any number", set + "--out train --holes 1e300", 2,
         "--holes 1e300 is not a whole number of holes from 1 to 50"},
        {"half a hole", set + "--out train --holes 1.5", 2, "--holes 1.5 is not a whole number of holes"},
        {"a gate above full scale", set + "--out train --gate -40:5", 2, "--gate -40:5 is not a level from -90 to 0 dBFS"},
        {"zeros after the call longer than the server hears", set + "--out train --zeros-after 13", 2,
         "--zeros-after 13 is not from 0 to 12 seconds (what the server hears of a call)"},
        {"a line's noise of 1e300 dBFS", set + "--out train --noise-dbfs 1e300", 2, "--noise-dbfs 1e300 is not a level"},
        {"a soft onset of a minute", set + "--out train --soft-onset 6 --soft-len 60", 2,
         "--soft-len 60 is not from 0.02 to 2 seconds"},
        {"a gap of a day", set + "--out train --gap 86400", 2, "--gap 86400 is longer than the server hears of a call"},
        {"a gap of 1e300 s", set + "--out train --gap 1:1e300", 2, "--gap 1:1e300 is longer than the server hears"},
        {"a sound between the words without a pause there", set + "--out train --sound-between breath", 2,
         "--sound-between belongs to --gap (the pause it lies in), which is not given"},
        {"a gate's tail without a gate", set + "--out train --gate-tail 0.1", 2,
         "--gate-tail belongs to --gate, which is not given"},
        {"a soft onset's length without one", set + "--out train --soft-len 0.3", 2,
         "--soft-len belongs to --soft-onset or --soft-rise, neither of which is given"},
        {"a soft onset held and rising at once", set + "--out train --soft-onset 6 --soft-rise 18", 2,
         "--soft-onset and --soft-rise: one soft onset at a time"},
        // The options of other voices, lost datagrams, an offset and the first word: without the
        // option they belong to, where their sound cannot go, or beyond what a call holds.
        {"a hole's length without holes", set + "--out train --hole-ms 20", 2,
         "--hole-ms belongs to --holes, which is not given"},
        {"holes near the end without holes", set + "--out train --holes-within 1.5", 2,
         "--holes-within belongs to --holes, which is not given"},
        {"an offset's drift without an offset", set + "--out train --dc-drift 3", 2,
         "--dc-drift belongs to --dc, which is not given"},
        {"a sound's level without a sound", set + "--out train --sound-db 4", 2,
         "--sound-db belongs to --sound-before, --sound-between, --sound-after or --sound-under, none of which is"},
        {"a voice before the caller after the words", set + "--out train --sound-after voice", 2,
         "--sound-after voice: no sound voice (none, breath, cough, thud, knock, laugh, click, key, tone, music, filler)"},
        {"a television in the pause", set + "--out train --gap 1 --sound-between tv", 2, "no sound tv"},
        {"a filler under the whole call", set + "--out train --sound-under filler", 2,
         "--sound-under filler: no sound filler (none, hum, car, room, tv, talker)"},
        {"an offset beyond 16 bits", set + "--out train --dc 40000", 2, "--dc 40000 is not an offset from 0 to 30000"},
        {"a share of varied sounds over one", set + "--out train --varied-sounds 2", 2,
         "--varied-sounds 2 is not a share from 0 to 1"},
        {"no such first sound", set + "--out train --first-class liquid", 2,
         "no class liquid (plosive, affricate, fricative, nasal, vowel)"},
        {"a first sound no digit has", set + "--out train --first-class vowel,nasal", 1,
         "--first-class nasal: no word of " + kDigits + "/lexicon.txt starts with a nasal"},
        {"features neither asked nor not", set + "--out train --features maybe", 2, "--features maybe is neither yes nor no"},
        {"clipped and ramped at once", set + "--out train --clip 6 --ramp 10", 2, "--clip and --ramp: one level at a time"},
        {"phrase of other words", set + "--out train --phrases phrases.txt", 1,
         "phrases.txt:3: 백 is not a word of the lexicon"},
        {"phrase file missing", set + "--out train --phrases none.txt", 1, "none.txt: cannot open the file"},
        {"phrases in CP949", set + "--out train --phrases cp949.txt", 1, "cp949.txt:2: not UTF-8"},
        {"a control character in a phrase", set + "--out train --phrases control.txt", 1,
         "control.txt:3: holds the control character 0x1B"},
        {"words in CP949", lang + "\"$(printf '\\273\\357 \\300\\317')\"", 2, "--words is not UTF-8"},
        {"say without text", kTool + " say --lang " + kDigits + " --out x.raw", 2, "say needs --text"},
        {"unknown command", kTool + " make --out x", 2, "no command make"},
    };
    const std::vector<std::string> before = files();
    for (const Case& c : cases) {
        ToolRun r = run(c.command);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        std::vector<std::string> lines = messages(r);
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << r.err;
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << c.what << ": " << lines[0];
        EXPECT_EQ(files(), before) << c.what;
    }
}

// What the server cuts at 12 s is made, and counted in a line: a set of such calls measures the
// limit, not the words after it.
TEST_F(CorpusMake, CountsTheCallsLongerThanTheServerHears)
{
    ToolRun quick = set("--out quick");
    ASSERT_EQ(quick.status, 0) << quick.err;
    EXPECT_EQ(messages(quick), std::vector<std::string>{});
    // Eleven seconds of line, then two words or more: each call is longer than 12 s.
    ToolRun late = set("--out late --lead 11");
    ASSERT_EQ(late.status, 0) << late.err;
    std::vector<std::string> lines = messages(late);
    ASSERT_EQ(lines.size(), 1u) << late.err;
    EXPECT_EQ(lines[0].rfind("corpus_make: 3 of 3 calls are longer than the 12 s the server hears of a call (the "
                             "longest 1", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" s): the server and stt_eval cut them there"), std::string::npos) << lines[0];
}

TEST_F(CorpusMake, MakesMissingFoldersAndFindsItsFrontEndFromAnyFolder)
{
    ToolRun r = set("--out sets/train/a --norm sets/norm/n.bin --audio sets/audio");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"sets/train/a.feat", "sets/train/a.lab", "sets/train/a.list", "sets/train/a.txt",
                             "sets/norm/n.bin", "sets/audio/u000005_00002.raw"})
        EXPECT_GT(fs::file_size(path(name)), 0u) << name;
    // A test set that no trainer reads leaves the features out and the rest as it was.
    ASSERT_EQ(set("--out sets/test/a --audio sets/test --features no").status, 0);
    EXPECT_FALSE(fs::exists(path("sets/test/a.feat")));
    for (const char* name : {".lab", ".list", ".txt", ".cond"})
        EXPECT_EQ(readText(path(std::string("sets/test/a") + name)), readText(path(std::string("sets/train/a") + name)))
            << name;
    EXPECT_EQ(readText(path("sets/test/u000005_00002.raw")), readText(path("sets/audio/u000005_00002.raw")));
    r = run(kTool + " say --lang " + kDigits + " --text '삼 일' --out " + path("calls/one/x.raw"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(path("calls/one/x.raw")), 16000u);
}

// In a log file the count of utterances made comes in whole lines, without carriage returns.
TEST_F(CorpusMake, CountsItsProgressInWholeLinesInALogFile)
{
    ToolRun r = set("--out a");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_EQ(r.err.rfind("corpus_make: 3 of 3 utterances, ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 8), " frames\n") << r.err;
}

// 16-bit samples of a raw file.
std::vector<short> readSamples(const std::string& file)
{
    std::string bytes = readText(file);
    std::vector<short> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The conditions file's rows, each a map from the header's column names to the row's fields.
std::vector<std::map<std::string, std::string>> readConditions(const std::string& file)
{
    std::istringstream in(readText(file));
    std::string line, field;
    std::getline(in, line);
    std::vector<std::string> header;
    for (std::istringstream names(line); names >> field;)
        header.push_back(field);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        rows.emplace_back();
        for (const std::string& name : header)
            fields >> rows.back()[name];
    }
    return rows;
}

// The same seed speaks the same strings in the same voices with and without the line, so the
// line is what the two sets differ by: noise at the recorded SNR over the labelled speech
// frames, music or a tone at the recorded depth under it, and the recorded codec's levels of the
// clean samples (G.711, or GSM full rate on the mobile line). (espeak-ng's synthesis depends
// a little on what it spoke before, so babble, which speaks more, is measured in the channel's
// own test; the Klatt voices draw noise of their own.)
TEST_F(CorpusMake, PutsOnTheLineWhatItsConditionsFileRecords)
{
    writeText(path("voices.txt"), "f1\nm3\n");
    const std::string common = "--out @/set --audio @ --voices voices.txt --snr 5:15 ";
    auto make = [&](const std::string& name, const std::string& options) {
        std::string command = common + options;
        for (size_t at; (at = command.find('@')) != std::string::npos;)
            command.replace(at, 1, name);
        ToolRun r = set(command);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    make("clean", "--clean 1");
    make("noisy", "--noise white,coloured");
    make("coded", "--clean 1 --g711 1");
    make("mobile", "--clean 1 --gsm 1");
    make("under", "--clean 1 --under music,tone --under-db 8:14");
    std::vector<std::map<std::string, std::string>> noisy = readConditions(path("noisy/set.cond")),
                                                    coded = readConditions(path("coded/set.cond")),
                                                    under = readConditions(path("under/set.cond")),
                                                    mobile = readConditions(path("mobile/set.cond"));
    ASSERT_EQ(noisy.size(), 3u);
    ASSERT_EQ(coded.size(), 3u);
    std::string labelBytes = readText(path("clean/set.lab"));
    std::vector<float> labels(labelBytes.size() / 4);
    memcpy(labels.data(), labelBytes.data(), labels.size() * 4);
    std::istringstream list(readText(path("clean/set.list")));  // "NAME FRAMES" lines
    size_t firstFrame = 0;
    std::set<std::string> voices;
    for (size_t u = 0; u < noisy.size(); ++u) {
        std::string name = noisy[u]["name"];
        voices.insert(noisy[u]["voice"]);
        EXPECT_EQ(readConditions(path("clean/set.cond"))[u]["noise"], "none");
        std::vector<short> clean = readSamples(path("clean/" + name + ".raw")),
                           mixed = readSamples(path("noisy/" + name + ".raw")),
                           line = readSamples(path("coded/" + name + ".raw")),
                           laid = readSamples(path("under/" + name + ".raw")),
                           gsm = readSamples(path("mobile/" + name + ".raw"));
        ASSERT_EQ(mixed.size(), clean.size()) << name;
        ASSERT_EQ(line.size(), clean.size()) << name;
        ASSERT_EQ(laid.size(), clean.size()) << name;
        // Frame k covers the samples around 80 k; classes 1-3 are silence.
        double speech = 0, noise = 0, beneath = 0;
        std::string listed;
        size_t frames = 0;
        ASSERT_TRUE(list >> listed >> frames);
        ASSERT_EQ(listed, name);
        for (size_t k = 0; k < frames && firstFrame + k < labels.size(); ++k) {
            if (labels[firstFrame + k] <= 3)
                continue;
            for (size_t i = k * 80 >= 40 ? k * 80 - 40 : 0; i < k * 80 + 40 && i < clean.size(); ++i) {
                speech += double(clean[i]) * clean[i];
                noise += double(mixed[i] - clean[i]) * (mixed[i] - clean[i]);
                beneath += double(laid[i] - clean[i]) * (laid[i] - clean[i]);
            }
        }
        firstFrame += frames;
        EXPECT_NEAR(10 * std::log10(speech / noise), std::stod(noisy[u]["snr_db"]), 1.0)
            << name << " " << noisy[u]["noise"];
        ASSERT_TRUE(under[u]["under"] == "music" || under[u]["under"] == "tone") << name;
        EXPECT_NEAR(10 * std::log10(speech / beneath), std::stod(under[u]["under_db"]), 1.0)
            << name << " " << under[u]["under"];
        const std::string& codec = coded[u]["codec"];
        ASSERT_TRUE(codec == "mulaw" || codec == "alaw") << name << " " << codec;
        for (size_t i = 0; i < clean.size(); ++i) {
            short expected = codec == "mulaw" ? decodeMuLaw(encodeMuLaw(clean[i])) : decodeALaw(encodeALaw(clean[i]));
            ASSERT_EQ(line[i], expected) << name << " sample " << i;
        }
        EXPECT_EQ(mobile[u]["codec"], "gsm") << name;
        std::vector<short> expected = clean;
        passCodec(Codec::gsm, &expected);
        EXPECT_TRUE(gsm == expected) << name;
    }
    for (const std::string& v : voices)
        EXPECT_TRUE(v == "f1" || v == "m3") << v;
}

// Shares of G.711 and GSM lines in one set: the conditions file names each call's codec, both
// shares show among a dozen calls, and the other calls keep the line the same seed gives them
// without the GSM share.
TEST_F(CorpusMake, SharesTheCallsBetweenTheLinesItsConditionsFileNames)
{
    ASSERT_TRUE(makeSets(" --count 12 --clean 1", {{"g711", "--g711 0.5"}, {"both", "--g711 0.5 --gsm 0.5"}}));
    std::vector<std::map<std::string, std::string>> g711 = readConditions(path("g711/set.cond")),
                                                    both = readConditions(path("both/set.cond"));
    ASSERT_EQ(both.size(), 12u);
    std::map<std::string, int> lines;
    for (size_t u = 0; u < both.size(); ++u) {
        const std::string& codec = both[u]["codec"];
        ++lines[codec == "mulaw" || codec == "alaw" ? "g711" : codec];
        EXPECT_EQ(codec == "gsm" ? "none" : codec, g711[u]["codec"]) << both[u]["name"];
    }
    EXPECT_GE(lines["g711"], 2);
    EXPECT_GE(lines["gsm"], 2);
    EXPECT_EQ(lines["g711"] + lines["gsm"], 12);
}

// Each kind of noise is what the conditions file calls it: over the telephone band white noise is
// flat, coloured noise falls 3 dB an octave, and babble has the long-term spectrum of the speech,
// which falls faster still (within 0.75 dB an octave; 1 for babble, whose eight talkers in six
// seconds of it say only some phones). Before and after the speech the audio is the noise alone.
TEST_F(CorpusMake, EachNoiseHasTheColourOfItsKind)
{
    // The noise-only lead and trail of every utterance of a set, or its speech when speech is true.
    auto pieces = [&](const std::string& name, bool speech) {
        std::vector<std::vector<double>> found;
        for (auto& row : readConditions(path(name + "/set.cond"))) {
            std::vector<short> audio = readSamples(path(name + "/" + row["name"] + ".raw"));
            long lead = std::lround(std::stod(row["lead_s"]) * 8000), total = static_cast<long>(audio.size());
            long trail = total - std::lround(std::stod(row["trail_s"]) * 8000);
            std::vector<std::pair<long, long>> spans = {{0, lead}, {trail, total}};
            if (speech)
                spans = {{lead, trail}};
            for (auto [from, to] : spans)
                found.emplace_back(audio.begin() + from, audio.begin() + to);
        }
        return found;
    };
    ASSERT_EQ(set("--out clean/set --audio clean --clean 1").status, 0);
    double speech = spectralSlope(pieces("clean", true), kLowHz, kHighHz);
    const struct {
        const char* kind;
        double slope, margin;
    } kinds[] = {{"white", 0.0, 0.75}, {"coloured", -3.0, 0.75}, {"rumble", -6.0, 0.75}, {"babble", speech, 1.0}};
    for (const auto& k : kinds) {
        std::string name = k.kind;
        ToolRun r = set("--out " + name + "/set --audio " + name + " --noise " + name + " --snr 10:20");
        ASSERT_EQ(r.status, 0) << r.err;
        for (auto& row : readConditions(path(name + "/set.cond")))
            ASSERT_EQ(row["noise"], name);
        EXPECT_NEAR(spectralSlope(pieces(name, false), kLowHz, kHighHz), k.slope, k.margin) << name;
    }
    // Speech falls faster than coloured noise by more than both margins, so babble made of either
    // steady kind would fail.
    EXPECT_LT(speech, -3.0 - 0.75 - 1.0);
}

// The share of the power of samples [from, to) that sinusoids of the given frequencies carry,
// each measured by a Hann-windowed Goertzel filter in double precision.
double toneShare(const std::vector<short>& x, long from, long to, const std::vector<double>& hz)
{
    static std::vector<double> w;  // the window of the latest length asked for
    if (w.size() != static_cast<size_t>(to - from)) {
        w.resize(to - from);
        for (long i = 0; i < to - from; ++i)
            w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / (to - from));
    }
    double total = 0, weights = 0, tones = 0;
    for (long i = 0; i < to - from; ++i) {
        weights += w[i];
        total += w[i] * double(x[from + i]) * x[from + i];
    }
    for (double f : hz) {
        double coefficient = 2 * std::cos(2 * M_PI * f / 8000), s1 = 0, s2 = 0;
        for (long i = 0; i < to - from; ++i) {
            double s0 = w[i] * x[from + i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        tones += 2 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (weights * weights);
    }
    return total > 0 ? tones / (total / weights) : 0;
}

// The frequency of 350-1400 Hz that carries the most of [from, to) (found in steps of 2 Hz, then
// of 0.1 Hz around the best), and its share.
double strongestTone(const std::vector<short>& x, long from, long to, double* share)
{
    double best = 0;
    *share = 0;
    for (double step : {2.0, 0.1})
        for (double f = step < 1 ? best - 2 : 350; f <= (step < 1 ? best + 2 : 1400); f += step) {
            double s = toneShare(x, from, to, {f});
            if (s > *share)
                *share = s, best = f;
        }
    return best;
}

// The largest share of [from, to) that one row and one column tone of a telephone key carry.
double keyShare(const std::vector<short>& x, long from, long to)
{
    double best = 0;
    for (double row : {697, 770, 852, 941})
        for (double column : {1209, 1336, 1477, 1633})
            best = std::max(best, toneShare(x, from, to, {row, column}));
    return best;
}

// Runs of samples that are not zero, as [start, end), joined across gaps shorter than 20 ms.
std::vector<std::pair<long, long>> soundRuns(const std::vector<short>& x, long from, long to)
{
    std::vector<std::pair<long, long>> runs;
    for (long i = from; i < to; ++i) {
        if (x[i] == 0)
            continue;
        if (!runs.empty() && i - runs.back().second < 160)
            runs.back().second = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    return runs;
}

// A pause goes in front of the same call: a seed's calls with a pause end as those without
// one, sample for sample, and the pause holds what its kind names (zeros, hiss of -66 to -50
// dBFS, the levels of a faint noise coded by G.711). A sound in the pause is what the conditions
// file names: a key's two tones for 60-120 ms, a tone of 350-1400 Hz for 0.2-0.5 s, a click of
// at most 30 ms (46 with what the line's band filter spreads).
TEST_F(CorpusMake, PutsThePauseAndTheSoundInItBeforeTheSameCall)
{
    ASSERT_TRUE(makeSets(" --clean 1 --count 9", {{"plain", ""},
                                                  {"paused", "--pause zeros,hiss,g711 --pause-len 0.6:1.2"},
                                                  {"sounded", "--pause zeros --before key,click,tone --pause-len 0.6:1.2"}}));
    std::vector<std::map<std::string, std::string>> paused = readConditions(path("paused/set.cond")),
                                                    sounded = readConditions(path("sounded/set.cond"));
    ASSERT_EQ(paused.size(), 9u);
    std::set<std::string> pauses, sounds;
    for (size_t u = 0; u < paused.size(); ++u) {
        const std::string name = paused[u]["name"], kind = paused[u]["pause"];
        pauses.insert(kind);
        std::vector<short> plain = readSamples(path("plain/" + name + ".raw")),
                           call = readSamples(path("paused/" + name + ".raw"));
        long pause = std::lround(std::stod(paused[u]["pause_s"]) * 8000);
        EXPECT_GE(pause, 0.6 * 8000) << name;
        EXPECT_LE(pause, 1.2 * 8000) << name;
        ASSERT_EQ(call.size(), plain.size() + pause) << name;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), call.begin() + pause)) << name;
        double power = 0;
        for (long i = 0; i < pause; ++i) {
            power += double(call[i]) * call[i];
            if (kind == "zeros")
                ASSERT_EQ(call[i], 0) << name << " sample " << i;
            if (kind == "g711")
                ASSERT_TRUE(std::abs(call[i]) <= 24 && call[i] % 8 == 0) << name << " sample " << i << ": " << call[i];
        }
        if (kind == "hiss") {
            double dbfs = 10 * std::log10(power / pause / (32768.0 * 32768.0));
            EXPECT_GE(dbfs, -66.5) << name;
            EXPECT_LE(dbfs, -49.5) << name;
        }

        const std::string sound = sounded[u]["before"];
        sounds.insert(sound);
        std::vector<short> before = readSamples(path("sounded/" + name + ".raw"));
        long room = std::lround(std::stod(sounded[u]["pause_s"]) * 8000);
        ASSERT_EQ(before.size(), plain.size() + room) << name;
        std::vector<std::pair<long, long>> runs = soundRuns(before, 0, room);
        ASSERT_EQ(runs.size(), 1u) << name << " " << sound;
        auto [from, to] = runs[0];
        double share = 0;
        if (sound == "key") {
            EXPECT_GE(to - from, 0.06 * 8000) << name;
            EXPECT_LE(to - from, 0.12 * 8000) << name;
            EXPECT_GT(keyShare(before, from, to), 0.95) << name;
        } else if (sound == "tone") {
            EXPECT_GE(to - from, 0.2 * 8000) << name;
            EXPECT_LE(to - from, 0.5 * 8000) << name;
            strongestTone(before, from, to, &share);
            EXPECT_GT(share, 0.95) << name;
        } else {
            EXPECT_EQ(sound, "click") << name;
            EXPECT_LE(to - from, 0.046 * 8000) << name;
        }
    }
    EXPECT_EQ(pauses, (std::set<std::string>{"zeros", "hiss", "g711"}));
    EXPECT_EQ(sounds, (std::set<std::string>{"key", "click", "tone"}));
}

// The samples that a call holds and the same call without what corpus_make put in at one
// point: where it went in and what went in (the call without it is the rest, sample for sample,
// what comes before it at `gain`, to rounding).
struct Insertion {
    long at = -1;
    std::vector<short> put;
};
Insertion insertionOf(const std::vector<short>& plain, const std::vector<short>& call, double gain = 1)
{
    Insertion found;
    if (call.size() < plain.size())
        return found;
    long extra = static_cast<long>(call.size() - plain.size()), same = 0, tail = 0;
    while (same < static_cast<long>(plain.size()) && std::fabs(call[same] - plain[same] * gain) <= (gain == 1 ? 0 : 1))
        ++same;
    while (tail < static_cast<long>(plain.size()) && plain[plain.size() - 1 - tail] == call[call.size() - 1 - tail])
        ++tail;
    if (same + tail < static_cast<long>(plain.size()))
        return found;
    found.at = static_cast<long>(plain.size()) - tail;
    found.put.assign(call.begin() + found.at, call.begin() + found.at + extra);
    return found;
}

// Around the same calls' words: the first third of them as much quieter as the conditions file
// says and set apart by its gap; a key press, a beep or a burst of noise as long after the last
// word as it says; a key press between the two halves of the words with line on either side;
// a click of its length after the pause drawn, as long before the speech as it says.
TEST_F(CorpusMake, PutsTheSoundsAroundTheWordsWhereItsConditionsFileSays)
{
    ASSERT_TRUE(makeSets(" --clean 1 --count 8",
                         {{"plain", ""},
                          {"quiet", "--quiet-first 20 --quiet-gap 0.5"},
                          {"after", "--after key,tone,burst --after-gap 0.3:0.6"},
                          {"between", "--between key"},
                          {"paused", "--pause zeros --pause-len 0.6"},
                          {"clicked", "--pause zeros --pause-len 0.6 --click 20:60 --click-at 0.5:1"}}));
    std::vector<std::map<std::string, std::string>> quiet = readConditions(path("quiet/set.cond")),
                                                    after = readConditions(path("after/set.cond")),
                                                    clicked = readConditions(path("clicked/set.cond"));
    ASSERT_EQ(quiet.size(), 8u);
    std::set<std::string> sounds;
    for (size_t u = 0; u < quiet.size(); ++u) {
        const std::string name = quiet[u]["name"];
        SCOPED_TRACE(name);
        std::vector<short> plain = readSamples(path("plain/" + name + ".raw"));

        // The speech's sound: its samples above -50 dB of its loudest.
        short peak = 0;
        for (short v : plain)
            peak = std::max<short>(peak, static_cast<short>(std::abs(v)));
        auto heard = [&](const std::vector<short>& x, long i) { return std::abs(x[i]) > 0.003 * peak; };

        // The quieter first words, 0.5 s of line between their sound and the rest's.
        EXPECT_EQ(quiet[u]["quiet_db"], "20.0");
        EXPECT_EQ(quiet[u]["quiet_gap_s"], "0.500");
        std::vector<short> softer = readSamples(path("quiet/" + name + ".raw"));
        Insertion gap = insertionOf(plain, softer, 0.1);
        ASSERT_GE(gap.at, 0);
        EXPECT_EQ(gap.put, std::vector<short>(gap.put.size(), 0));
        long firstEnd = gap.at, restFrom = gap.at + static_cast<long>(gap.put.size());
        while (firstEnd > 0 && !heard(softer, firstEnd - 1))
            --firstEnd;
        while (restFrom < static_cast<long>(softer.size()) && !heard(softer, restFrom))
            ++restFrom;
        EXPECT_NEAR((restFrom - firstEnd) / 8000.0, 0.5, 0.01) << "the tail of the quieter words is fainter";
        short loudest = 0;
        for (long i = 0; i < gap.at; ++i)
            loudest = std::max<short>(loudest, static_cast<short>(std::abs(plain[i])));
        EXPECT_GT(loudest, 500) << "the first word is in the quieter part";

        // The sound after the last word: the line as long as the gap from the last sound, then
        // the sound, and the rest of the call as it was.
        const std::string sound = after[u]["after"];
        sounds.insert(sound);
        Insertion later = insertionOf(plain, readSamples(path("after/" + name + ".raw")));
        ASSERT_GE(later.at, 0);
        std::vector<std::pair<long, long>> runs = soundRuns(later.put, 0, static_cast<long>(later.put.size()));
        ASSERT_EQ(runs.size(), 1u) << sound;
        long spoken = later.at;
        while (spoken > 0 && !heard(plain, spoken - 1))
            --spoken;
        double gapSeconds = std::stod(after[u]["after_s"]);
        EXPECT_GE(gapSeconds, 0.3);
        EXPECT_LE(gapSeconds, 0.6);
        EXPECT_NEAR((later.at + runs[0].first - spoken) / 8000.0, gapSeconds, 0.02) << sound;
        double share = 0, seconds = (runs[0].second - runs[0].first) / 8000.0;
        if (sound == "key") {
            EXPECT_GT(keyShare(later.put, runs[0].first, runs[0].second), 0.95);
            EXPECT_LE(seconds, 0.12);
        } else if (sound == "tone") {
            strongestTone(later.put, runs[0].first, runs[0].second, &share);
            EXPECT_GT(share, 0.95);
            EXPECT_GE(seconds, 0.1);
            EXPECT_LE(seconds, 0.5);
        } else {
            EXPECT_EQ(sound, "burst");
            EXPECT_LE(seconds, 0.1 + 0.016);
        }

        // A key press between two words, 0.15-0.6 s of line on either side.
        Insertion between = insertionOf(plain, readSamples(path("between/" + name + ".raw")));
        ASSERT_GE(between.at, 0);
        runs = soundRuns(between.put, 0, static_cast<long>(between.put.size()));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_GT(keyShare(between.put, runs[0].first, runs[0].second), 0.95);
        EXPECT_GE(runs[0].first, 0.15 * 8000);
        EXPECT_GE(static_cast<long>(between.put.size()) - runs[0].second, 0.15 * 8000);

        // The click after the pause drawn (0.6 s of zeros), click_s before the speech.
        Insertion click = insertionOf(readSamples(path("paused/" + name + ".raw")),
                                      readSamples(path("clicked/" + name + ".raw")));
        ASSERT_GE(click.at, 0);
        runs = soundRuns(click.put, 0, static_cast<long>(click.put.size()));
        ASSERT_EQ(runs.size(), 1u);
        double clickMs = std::stod(clicked[u]["click_ms"]), clickAt = std::stod(clicked[u]["click_s"]);
        EXPECT_GE(clickMs, 20);
        EXPECT_LE(clickMs, 60);
        EXPECT_GE(click.at + runs[0].first, 4800);
        EXPECT_LE(runs[0].second - runs[0].first, (clickMs + 16) * 8);
        long speechFrom = 4800 + static_cast<long>(click.put.size());
        EXPECT_NEAR((speechFrom - click.at - runs[0].second) / 8000.0, clickAt, 0.01);
    }
    EXPECT_EQ(sounds, (std::set<std::string>{"key", "tone", "burst"}));
}

// Calls without speech have no words and hold, after their pause of zeros, the sound the
// conditions file names for as long as asked (2-5 s): a steady tone of 350-1400 Hz, the dial
// tone (350 + 440 Hz), ringback (440 + 480 Hz, 1 s on, 2 s off), busy (480 + 620 Hz, 0.5 s on
// and off), 3-6 key presses, or music, which never falls silent and whose notes change.
// The caller and the line around the same calls' words: the rate and the lead asked for, the
// first 180 ms of the first word as much softer as the conditions file says (back to its level
// over the last 20 ms), or its first 0.3 s rising from that far under it, and as many exact zeros
// as it says between the two halves of the words, cut into the line's noise.
TEST_F(CorpusMake, PutsTheCallerAndTheLineWhereItsConditionsFileSays)
{
    ASSERT_TRUE(makeSets(" --count 6 --min-words 3",
                         {{"plain", "--clean 1"},
                          {"slow", "--clean 1 --rate 80:90 --lead 1"},
                          {"soft", "--clean 1 --soft-onset 12"},
                          {"rising", "--clean 1 --soft-rise 18 --soft-len 0.3"},
                          {"zeros", "--noise white --snr 20:30 --zeros 0.5"}}));
    std::vector<std::map<std::string, std::string>> plain = readConditions(path("plain/set.cond")),
                                                    slow = readConditions(path("slow/set.cond")),
                                                    soft = readConditions(path("soft/set.cond")),
                                                    zeros = readConditions(path("zeros/set.cond"));
    ASSERT_EQ(plain.size(), 6u);
    for (size_t u = 0; u < plain.size(); ++u) {
        const std::string name = plain[u]["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ(plain[u]["soft_db"], "-");
        EXPECT_EQ(plain[u]["zeros_s"], "-");

        int rate = std::stoi(slow[u]["rate"]);
        EXPECT_GE(rate, 80);
        EXPECT_LE(rate, 90);
        EXPECT_EQ(slow[u]["lead_s"], "1.000");
        std::vector<short> slower = readSamples(path("slow/" + name + ".raw"));
        long first = 0;
        while (first < static_cast<long>(slower.size()) && slower[first] == 0)
            ++first;
        EXPECT_GE(first, 8000 - 80) << "a second of the line before the speech";

        // The first word's first 180 ms at a quarter of their amplitude, the rest as it was.
        EXPECT_EQ(soft[u]["soft_db"], "12.0");
        std::vector<short> was = readSamples(path("plain/" + name + ".raw")), softer = readSamples(path("soft/" + name + ".raw"));
        ASSERT_EQ(was.size(), softer.size());
        long onset = 0;
        while (onset < static_cast<long>(was.size()) && std::abs(was[onset]) < 50)
            ++onset;
        double before = 0, after = 0;
        for (long i = onset; i < onset + 800; ++i)
            before += std::abs(was[i]), after += std::abs(softer[i]);
        EXPECT_NEAR(after / before, std::pow(10.0, -12 / 20.0), 0.03);
        EXPECT_TRUE(std::equal(was.begin() + onset + 1600, was.end(), softer.begin() + onset + 1600));

        // Rising from 18 dB under: each 50 ms of the first 0.3 s as much under the word as the
        // straight line in dB says at its middle, the rest as it was.
        std::vector<short> rising = readSamples(path("rising/" + name + ".raw"));
        ASSERT_EQ(rising.size(), was.size());
        long rise = 0;  // the first phone's start: the first sample the rise changed
        while (rise < static_cast<long>(was.size()) && rising[rise] == was[rise])
            ++rise;
        for (long part = 0; part < 6; ++part) {
            double sum = 0, wasSum = 0;
            for (long i = rise + 400 * part; i < rise + 400 * (part + 1); ++i)
                sum += double(rising[i]) * rising[i], wasSum += double(was[i]) * was[i];
            if (wasSum > 400 * 100 * 100)  // the word's sound, not the quiet of a stop
                EXPECT_NEAR(10 * std::log10(sum / wasSum), -18 * (1 - (part + 0.5) / 6), 1.5) << "part " << part;
        }
        EXPECT_TRUE(std::equal(was.begin() + rise + 2400, was.end(), rising.begin() + rise + 2400));

        // Zeros inside the speech, with the line's noise up to them on both sides.
        EXPECT_EQ(zeros[u]["zeros_s"], "0.500");
        std::vector<short> gapped = readSamples(path("zeros/" + name + ".raw"));
        long longest = 0, at = 0;
        for (long i = 0, run = 0; i < static_cast<long>(gapped.size()); ++i) {
            run = gapped[i] == 0 ? run + 1 : 0;
            if (run > longest)
                longest = run, at = i + 1 - run;
        }
        EXPECT_GE(longest, 4000);
        EXPECT_LE(longest, 4010) << "no more zeros than said";
        EXPECT_GT(at, 8000 * std::stod(zeros[u]["lead_s"]));
        EXPECT_LT(at + longest, static_cast<long>(gapped.size()) - 8000 * std::stod(zeros[u]["trail_s"]));
    }
}

// The frame labels of every call of a set (PREFIX.lab in the order of PREFIX.list), by name.
std::map<std::string, std::vector<float>> readLabels(const std::string& prefix)
{
    std::string bytes = readText(prefix + ".lab");
    std::vector<float> all(bytes.size() / 4);
    memcpy(all.data(), bytes.data(), all.size() * 4);
    std::map<std::string, std::vector<float>> labels;
    std::istringstream list(readText(prefix + ".list"));
    size_t at = 0, frames = 0;
    for (std::string name; list >> name >> frames; at += frames)
        labels[name].assign(all.begin() + std::min(at, all.size()), all.begin() + std::min(at + frames, all.size()));
    return labels;
}

// A label of no word: silence's three states, or those of the caller's hesitations ("fil") where
// the phone list of lang has that phone.
bool noWordLabel(float label, const std::string& lang)
{
    std::ifstream phones(lang + "/phones.txt");
    int index = 0, filler = -1;
    for (std::string phone; phones >> phone; ++index)
        if (phone == "fil")
            filler = index;
    return label <= 3 || (filler >= 0 && label > 3 * filler && label <= 3 * filler + 3);
}

// The line's sounds go into the line of the same call: the call differs from its twin (the same
// seed without them) only in frames labelled silence, before, between and after the words, and
// the words' labels stay as they were (a sound after the words lengthens the call with silence);
// so do the sounds made another way, and those made of speech: a filler before, between or after
// the words, a faint voice before them. Under the whole call a hum, a car, a room, a television
// or a far talker leave the labels as they were, and so do zeros in the pause.
TEST_F(CorpusMake, LaysEachLineSoundIntoTheLineOfItsTwin)
{
    ASSERT_TRUE(makeSets(" --count 6 --min-words 3 --lead 1:1.5 --trail 1.6 --gap 0.8:1.2 --g711 1 --snr 20:30",
                         {{"twin", ""},
                          {"sounded", "--sound-before breath,cough,thud,knock --sound-between breath,click,key,laugh "
                                      "--sound-after tone,music,breath,cough --varied-sounds 0.5"},
                          {"spoken", "--sound-before filler,voice --sound-between filler --sound-after filler"},
                          {"under", "--sound-under hum,car,room,tv,talker --varied-sounds 0.5"},
                          {"zeroed", "--zeros 0.3:0.5"}}));
    std::map<std::string, std::vector<float>> twinLabels = readLabels(path("twin/set")),
                                              underLabels = readLabels(path("under/set"));
    std::vector<std::map<std::string, std::string>> under = readConditions(path("under/set.cond")),
                                                    zeroedRows = readConditions(path("zeroed/set.cond"));
    const struct {
        const char* set;
        std::set<std::string> before, between, after;
    } placed[] = {{"sounded", {"breath", "cough", "thud", "knock"}, {"breath", "click", "key", "laugh"},
                   {"tone", "music", "breath", "cough"}},
                  {"spoken", {"filler", "voice"}, {"filler"}, {"filler"}}};
    const std::set<std::string> beneath = {"hum", "car", "room", "tv", "talker"};
    std::set<std::string> ways;  // the settings of a breath, a cough and a room, each way
    for (const auto& p : placed) {
        std::map<std::string, std::vector<float>> labels = readLabels(path(std::string(p.set) + "/set"));
        std::vector<std::map<std::string, std::string>> rows = readConditions(path(std::string(p.set) + "/set.cond"));
        ASSERT_EQ(rows.size(), 6u);
        for (auto& row : rows) {
            const std::string name = row["name"];
            SCOPED_TRACE(std::string(p.set) + " " + name);
            EXPECT_EQ(p.before.count(row["sound_before"]), 1u) << row["sound_before"];
            EXPECT_EQ(p.between.count(row["sound_between"]), 1u) << row["sound_between"];
            EXPECT_EQ(p.after.count(row["sound_after"]), 1u) << row["sound_after"];
            EXPECT_EQ(row["sound_before_set"].rfind("at_s=", 0), 0u) << row["sound_before_set"];
            for (const char* column : {"sound_before", "sound_after"}) {
                const std::string& set = row[std::string(column) + "_set"];
                bool varied = set.find("bandwidth_hz") != std::string::npos || set.find("spacing_s") != std::string::npos;
                if (row[column] == "breath" || row[column] == "cough")
                    ways.insert(varied ? "varied" : "usual");
            }
            std::vector<short> twin = readSamples(path("twin/" + name + ".raw")),
                               call = readSamples(path(std::string(p.set) + "/" + name + ".raw"));
            const std::vector<float>&lab = labels[name], &twinLab = twinLabels[name];
            ASSERT_GE(call.size(), twin.size());
            ASSERT_GE(lab.size(), twinLab.size());
            for (size_t k = 0; k < lab.size(); ++k)
                if (k < twinLab.size() ? !noWordLabel(lab[k], kDigits) || twinLab[k] > 3 : true)
                    ASSERT_EQ(lab[k], k < twinLab.size() ? twinLab[k] : noWordLabel(lab[k], kDigits) ? lab[k] : -1)
                        << "frame " << k;
            long from = std::lround(std::stod(row["words_from_s"]) * 8000),
                 to = std::lround(std::stod(row["words_to_s"]) * 8000);
            int differs[3] = {0, 0, 0};  // before, between and after the words
            for (long i = 0; i < static_cast<long>(call.size()); ++i) {
                if (i < static_cast<long>(twin.size()) && call[i] == twin[i])
                    continue;
                ++differs[i < from ? 0 : i < to ? 1 : 2];
                long frame = std::min(static_cast<long>(lab.size()) - 1, (i + 40) / 80);
                ASSERT_TRUE(noWordLabel(lab[frame], kDigits)) << "sample " << i << " differs in a frame of the words";
            }
            EXPECT_GT(differs[0], 0);
            EXPECT_GT(differs[1], 0);
            EXPECT_GT(differs[2], 0);
        }
    }
    EXPECT_EQ(ways, (std::set<std::string>{"usual", "varied"}));
    std::vector<std::map<std::string, std::string>> rows = readConditions(path("twin/set.cond"));
    for (size_t u = 0; u < rows.size(); ++u) {
        const std::string name = rows[u]["name"];
        SCOPED_TRACE(name);
        std::vector<short> twin = readSamples(path("twin/" + name + ".raw"));
        const std::vector<float>& twinLab = twinLabels[name];
        long from = std::lround(std::stod(rows[u]["words_from_s"]) * 8000),
             to = std::lround(std::stod(rows[u]["words_to_s"]) * 8000);

        // Zeros with a pause between the words lie inside it: one run of them, as long as said,
        // in place of the twin's line there.
        std::vector<short> zeroed = readSamples(path("zeroed/" + name + ".raw"));
        ASSERT_EQ(zeroed.size(), twin.size());
        long first = -1, last = -1;
        for (long i = 0; i < static_cast<long>(twin.size()); ++i)
            if (zeroed[i] != twin[i]) {
                ASSERT_EQ(zeroed[i], 0) << "sample " << i;
                last = i, first = first < 0 ? i : first;
            }
        double zeros = std::stod(zeroedRows[u]["zeros_s"]);
        EXPECT_GE(zeros, 0.3);
        EXPECT_LE(zeros, 0.5);
        EXPECT_NEAR((last + 1 - first) / 8000.0, zeros, 0.002);
        EXPECT_GT(first, from);
        EXPECT_LT(last, to);
        EXPECT_EQ(readLabels(path("zeroed/set"))[name], twinLab);

        EXPECT_EQ(beneath.count(under[u]["sound_under"]), 1u) << under[u]["sound_under"];
        EXPECT_EQ(readSamples(path("under/" + name + ".raw")).size(), twin.size());
        EXPECT_EQ(underLabels[name], twinLab);
    }
}

// A phone list that holds "fil" has the caller's hesitations labelled with it, where they are
// heard, and nothing else: the same calls made with a phone list without it differ only in frames
// of silence, there and in the states of the silence around them; calls without fillers are
// labelled alike either way.
TEST_F(CorpusMake, LabelsFillersWithTheirOwnPhoneWhereThePhoneListHasOne)
{
    fs::create_directories(path("plain"));
    fs::create_directories(path("hesitant"));
    std::ifstream phones(kDigits + "/phones.txt");
    std::ofstream plain(path("plain/phones.txt")), hesitant(path("hesitant/phones.txt"));
    int count = 0;
    for (std::string phone; phones >> phone;)
        if (phone != "fil")
            plain << phone << "\n", hesitant << phone << "\n", ++count;
    hesitant << "fil\n";
    plain.close();
    hesitant.close();
    for (const char* lang : {"plain", "hesitant"})
        fs::copy_file(kDigits + "/lexicon.txt", path(std::string(lang) + "/lexicon.txt"));
    const float filler = 3.0f * count;  // the classes of fil: filler + 1 to filler + 3
    const std::string common = " --count 4 --min-words 3 --lead 1:1.5 --trail 1.6 --gap 0.8:1.2 --features no";
    const std::string fillers = " --sound-before filler --sound-between filler --sound-after filler";
    for (const auto& [name, options] : {std::pair<std::string, std::string>{"plain", fillers}, {"hesitant", fillers},
                                        {"twin", ""}, {"hesitant_twin", ""}}) {
        std::string lang = name.find("hesitant") == 0 ? "hesitant" : "plain";
        ToolRun r = run("cd " + dir + " && " + kTool + " set --lang " + lang + " --seed 5 --out " + name +
                        "/set --audio " + name + options + common);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
    std::map<std::string, std::vector<float>> plainLab = readLabels(path("plain/set")),
                                              hesitantLab = readLabels(path("hesitant/set"));
    EXPECT_EQ(readLabels(path("twin/set")), readLabels(path("hesitant_twin/set")));
    std::vector<std::map<std::string, std::string>> rows = readConditions(path("hesitant/set.cond"));
    ASSERT_EQ(rows.size(), 4u);
    for (auto& row : rows) {
        const std::string name = row["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ(readSamples(path("plain/" + name + ".raw")), readSamples(path("hesitant/" + name + ".raw")));
        const std::vector<float>&without = plainLab[name], &with = hesitantLab[name];
        ASSERT_EQ(with.size(), without.size());
        long from = std::lround(std::stod(row["words_from_s"]) * 100),
             to = std::lround(std::stod(row["words_to_s"]) * 100);
        int heard[3] = {0, 0, 0};  // frames of fil before, between and after the words
        for (size_t k = 0; k < with.size(); ++k) {
            if (with[k] == without[k])
                continue;
            ASSERT_LE(without[k], 3) << "frame " << k << " of a word relabelled";
            // The silence around a hesitation is the quiet before and after it.
            if (with[k] <= 3)
                continue;
            ASSERT_GT(with[k], filler) << "frame " << k;
            ASSERT_LE(with[k], filler + 3) << "frame " << k;
            ++heard[static_cast<long>(k) < from ? 0 : static_cast<long>(k) < to ? 1 : 2];
        }
        // A hesitation lasts 0.2-0.7 s, cut short before the words by the line there.
        for (int place = 0; place < 3; ++place)
            EXPECT_GE(heard[place], 10) << "place " << place;
    }
}

// The network's zeros in the same calls on a line of noise at -64 dBFS: holes of exact zeros
// inside the words as long as the conditions file says, their frames silence; a gate that zeroes
// only the frames under its threshold after its hangover; zeros after the call; the speech so hot
// that the G.711 line clips it; and zeros until just before the words.
TEST_F(CorpusMake, CutsTheNetworksZerosWhereItsConditionsFileSays)
{
    ASSERT_TRUE(makeSets(" --count 6 --min-words 3 --trail 0.5 --noise white --noise-dbfs -64",
                         {{"twin", ""},
                          {"holes", "--holes 1:3"},
                          {"gated", "--gate -52:-44 --gate-tail 0.05:0.3"},
                          {"after", "--zeros-after 0.3:0.6"},
                          {"clipped", "--g711 1 --clip 6:12"},
                          {"opened", "--zeros-to 0.05:0.1"}}));
    std::map<std::string, std::vector<float>> holedLabels = readLabels(path("holes/set"));
    std::vector<std::map<std::string, std::string>> twins = readConditions(path("twin/set.cond")),
                                                    holes = readConditions(path("holes/set.cond")),
                                                    gated = readConditions(path("gated/set.cond")),
                                                    after = readConditions(path("after/set.cond"));
    ASSERT_EQ(twins.size(), 6u);
    for (size_t u = 0; u < twins.size(); ++u) {
        const std::string name = twins[u]["name"];
        SCOPED_TRACE(name);
        std::vector<short> twin = readSamples(path("twin/" + name + ".raw"));
        long from = std::lround(std::stod(twins[u]["words_from_s"]) * 8000);
        long to = std::lround(std::stod(twins[u]["words_to_s"]) * 8000);
        EXPECT_EQ(twins[u]["snr_db"], "-");
        double line = 0;
        for (long i = 0; i < from - 400; ++i)
            line += double(twin[i]) * twin[i];
        EXPECT_NEAR(10 * std::log10(line / (from - 400) / (32768.0 * 32768.0)), -64, 1.5) << "the line's noise";

        // Each hole: the run of zeros around samples that differ from the twin.
        std::vector<short> holed = readSamples(path("holes/" + name + ".raw"));
        ASSERT_EQ(holed.size(), twin.size());
        std::vector<long> lengths;
        for (long i = 0; i < static_cast<long>(holed.size()); ++i) {
            if (holed[i] == twin[i])
                continue;
            ASSERT_EQ(holed[i], 0) << "sample " << i;
            long start = i, end = i;
            while (start > 0 && holed[start - 1] == 0)
                --start;
            while (end < static_cast<long>(holed.size()) && holed[end] == 0)
                ++end;
            EXPECT_GE(start, from);
            EXPECT_LE(end, to);
            lengths.push_back(end - start);
            for (long k = (start + 79) / 80; k * 80 < end; ++k)
                EXPECT_LE(holedLabels[name][k], 3) << "frame " << k << " of a hole";
            i = end;
        }
        std::istringstream listed(holes[u]["holes_ms"]);
        size_t k = 0;
        for (std::string ms; std::getline(listed, ms, ','); ++k) {
            ASSERT_LT(k, lengths.size()) << holes[u]["holes_ms"];
            EXPECT_GE(lengths[k], std::stol(ms) * 8);
            EXPECT_LE(lengths[k], std::stol(ms) * 8 + 3) << "zeros of the twin's own next to it at most";
        }
        EXPECT_EQ(k, lengths.size());
        EXPECT_GE(k, 1u);

        // The gate: every frame it zeroed was under its threshold in the twin, none it passed is
        // changed, and the line before the words is zeros.
        std::vector<short> gate = readSamples(path("gated/" + name + ".raw"));
        ASSERT_EQ(gate.size(), twin.size());
        double threshold = std::stod(gated[u]["gate_dbfs"]), tail = std::stod(gated[u]["gate_tail_s"]);
        EXPECT_GE(threshold, -52);
        EXPECT_LE(threshold, -44);
        for (long f = 0; f * 80 < static_cast<long>(twin.size()); ++f) {
            long end = std::min(static_cast<long>(twin.size()), f * 80 + 80);
            double power = 0;
            bool zeroed = false;
            for (long i = f * 80; i < end; ++i) {
                power += double(twin[i]) * twin[i];
                ASSERT_TRUE(gate[i] == twin[i] || gate[i] == 0) << "sample " << i;
                zeroed = zeroed || gate[i] != twin[i];
            }
            if (zeroed)
                EXPECT_LT(10 * std::log10(power / (end - f * 80) / (32768.0 * 32768.0)), threshold) << "frame " << f;
        }
        for (long i = 0; i < from - std::lround(tail * 8000) - 80; ++i)
            ASSERT_EQ(gate[i], 0) << "sample " << i;

        std::vector<short> longer = readSamples(path("after/" + name + ".raw"));
        long zeros = std::lround(std::stod(after[u]["zeros_after_s"]) * 8000);
        EXPECT_GE(zeros, 0.3 * 8000);
        ASSERT_EQ(longer.size(), twin.size() + zeros);
        EXPECT_TRUE(std::equal(twin.begin(), twin.end(), longer.begin()));
        EXPECT_EQ(std::vector<short>(longer.begin() + twin.size(), longer.end()), std::vector<short>(zeros, 0));

        std::vector<short> hot = readSamples(path("clipped/" + name + ".raw"));
        int top = 0;
        for (short v : hot)
            top = std::max(top, std::abs(static_cast<int>(v)));
        EXPECT_GE(top, 32000) << "the law's loudest level";

        // A gateway that opened 50-100 ms before the first phone: zeros up to there, then the twin.
        std::vector<short> opened = readSamples(path("opened/" + name + ".raw"));
        ASSERT_EQ(opened.size(), twin.size());
        double ahead = std::stod(readConditions(path("opened/set.cond"))[u]["zeros_to_s"]);
        EXPECT_GE(ahead, 0.05);
        EXPECT_LE(ahead, 0.1);
        long open = from - std::lround(ahead * 8000);  // to 4 samples: the columns count milliseconds
        EXPECT_EQ(std::vector<short>(opened.begin(), opened.begin() + open - 4), std::vector<short>(open - 4, 0));
        EXPECT_TRUE(std::equal(twin.begin() + open + 4, twin.end(), opened.begin() + open + 4));
    }
}

// Root mean square of the 10 ms frames of [from, to) within 30 dB of the loudest: a voice's level
// while it speaks.
double voiceLevel(const std::vector<double>& x, long from, long to)
{
    std::vector<double> power;
    for (long f = from; f + 80 <= to; f += 80) {
        double sum = 0;
        for (long i = f; i < f + 80; ++i)
            sum += x[i] * x[i];
        power.push_back(sum / 80);
    }
    double top = power.empty() ? 0 : *std::max_element(power.begin(), power.end()), sum = 0;
    int counted = 0;
    for (double p : power)
        if (p > 0 && p >= top * 1e-3)
            sum += p, ++counted;
    return counted ? std::sqrt(sum / counted) : 0;
}

// Other voices under the same calls on a clean line: a filler, a faint voice before the caller, a
// television and a far talker, each as far under the caller's speech (its labelled frames) as
// their rms_db says, measured on what the call holds beyond its twin; the voice before the caller
// ends before the words, the television and the talker start ahead_s before them (or with the
// call) and run on to its end; --sound-db sets the level.
TEST_F(CorpusMake, PutsOtherVoicesAsFarUnderTheCallerAsItsConditionsFileSays)
{
    ASSERT_TRUE(makeSets(" --count 4 --min-words 3 --lead 1.6:2.2 --trail 1 --clean 1",
                         {{"twin", ""},
                          {"filler", "--sound-before filler --sound-db 3:5"},
                          {"voice", "--sound-before voice"},
                          {"tv", "--sound-under tv"},
                          {"talker", "--sound-under talker --sound-db 19:21"}}));
    std::map<std::string, std::vector<float>> labels = readLabels(path("twin/set"));
    for (const char* kind : {"filler", "voice", "tv", "talker"}) {
        std::vector<std::map<std::string, std::string>> rows = readConditions(path(std::string(kind) + "/set.cond"));
        ASSERT_EQ(rows.size(), 4u);
        for (auto& row : rows) {
            const std::string name = row["name"], column = kind[0] == 't' ? "sound_under" : "sound_before";
            SCOPED_TRACE(std::string(kind) + " " + name + " " + row[column + "_set"]);
            EXPECT_EQ(row[column], kind);
            std::vector<short> twin = readSamples(path("twin/" + name + ".raw")),
                               call = readSamples(path(std::string(kind) + "/" + name + ".raw"));
            ASSERT_EQ(call.size(), twin.size());
            std::vector<double> beyond(call.size());
            double speech = 0;
            long spoken = 0;
            for (size_t i = 0; i < call.size(); ++i) {
                beyond[i] = call[i] - twin[i];
                if (labels[name][std::min(labels[name].size() - 1, (i + 40) / 80)] > 3)
                    speech += double(twin[i]) * twin[i], ++spoken;
            }
            std::map<std::string, double> set;
            std::istringstream settings(row[column + "_set"]);
            for (std::string item; std::getline(settings, item, ',');)
                if (std::isdigit(item.back()))
                    set[item.substr(0, item.find('='))] = std::stod(item.substr(item.find('=') + 1));
            double level = 20 * std::log10(std::sqrt(speech / spoken) /
                                           voiceLevel(beyond, 0, static_cast<long>(beyond.size())));
            EXPECT_NEAR(level, set["rms_db"], 1.0);
            if (kind == std::string("filler"))
                EXPECT_TRUE(set["rms_db"] >= 3 && set["rms_db"] <= 5) << set["rms_db"];
            if (kind == std::string("talker"))
                EXPECT_TRUE(set["rms_db"] >= 19 && set["rms_db"] <= 21) << set["rms_db"];
            long from = std::lround(std::stod(row["words_from_s"]) * 8000), first = 0, last = 0;
            for (long i = 0; i < static_cast<long>(beyond.size()); ++i)
                if (beyond[i] != 0)
                    last = i, first = first ? first : i;
            if (kind[0] == 't') {
                // Rising over its first 50 ms, whose first samples round to the twin's.
                EXPECT_GE(first, std::max(0.0, from - set["ahead_s"] * 8000));
                EXPECT_LE(first, std::max(0.0, from - set["ahead_s"] * 8000) + 0.03 * 8000);
                EXPECT_GT(last, static_cast<long>(beyond.size()) - 80) << "to the call's end";
            } else {
                EXPECT_LT(last, from);
            }
        }
    }
}

// A DC offset on the same calls after a pause of digital zeros: every sample but the pause's the
// twin's plus the offset, or plus the offset swinging over its period of drift, clipped to 16 bits
// (none is here), the labels as they were.
TEST_F(CorpusMake, OffsetsTheSamplesAsItsConditionsFileSays)
{
    ASSERT_TRUE(makeSets(" --count 4 --clean 1 --pause zeros --pause-len 0.3",
                         {{"twin", ""}, {"fixed", "--dc 1000"}, {"drifting", "--dc 4000 --dc-drift 2"}}));
    std::vector<std::map<std::string, std::string>> fixed = readConditions(path("fixed/set.cond")),
                                                    drifting = readConditions(path("drifting/set.cond"));
    std::set<std::string> signs;
    for (size_t u = 0; u < fixed.size(); ++u) {
        const std::string name = fixed[u]["name"];
        SCOPED_TRACE(name);
        double dc = std::stod(fixed[u]["dc"]);
        signs.insert(dc > 0 ? "+" : "-");
        EXPECT_EQ(std::fabs(dc), 1000);
        EXPECT_EQ(drifting[u]["dc_drift_s"], "2");
        std::vector<short> twin = readSamples(path("twin/" + name + ".raw")),
                           offset = readSamples(path("fixed/" + name + ".raw")),
                           drift = readSamples(path("drifting/" + name + ".raw"));
        ASSERT_EQ(offset.size(), twin.size());
        ASSERT_EQ(drift.size(), twin.size());
        double least = 0, most = 0;
        for (size_t i = 0; i < twin.size(); ++i) {
            if (i < 2400) {
                ASSERT_EQ(offset[i], 0) << "the network's zeros carry no offset";
                continue;
            }
            ASSERT_EQ(offset[i], twin[i] + dc) << "sample " << i;
            double swing = drift[i] - twin[i];
            least = std::min(least, swing), most = std::max(most, swing);
        }
        EXPECT_NEAR(least, -4000, 40) << "a swing of 2 s in a call of more than 2 s";
        EXPECT_NEAR(most, 4000, 40);
        EXPECT_EQ(readText(path("fixed/set.lab")), readText(path("twin/set.lab")));
    }
    EXPECT_EQ(signs, (std::set<std::string>{"+", "-"}));
}

// The first word by the class of its first sound: each call's first digit starts as its class
// says, the words after it are those of the call without the option, and so are the phrases'
// classes.
TEST_F(CorpusMake, StartsEachCallWithAWordOfTheClassAsked)
{
    ASSERT_TRUE(makeSets(" --count 12", {{"any", ""}, {"first", "--first-class plosive,affricate,fricative,vowel"}}));
    const std::map<std::string, std::string> classOf = {{"공", "plosive"},   {"구", "plosive"},   {"팔", "plosive"},
                                                        {"칠", "affricate"}, {"삼", "fricative"}, {"사", "fricative"},
                                                        {"영", "vowel"},     {"일", "vowel"},     {"이", "vowel"},
                                                        {"오", "vowel"},     {"육", "vowel"}};
    std::istringstream any(readText(path("any/set.txt"))), first(readText(path("first/set.txt")));
    std::vector<std::map<std::string, std::string>> rows = readConditions(path("first/set.cond"));
    std::set<std::string> classes;
    for (auto& row : rows) {
        std::string line, other;
        std::getline(first, line);
        std::getline(any, other);
        std::istringstream words(line), otherWords(other);
        std::string name, word, otherWord;
        words >> name >> word;
        otherWords >> name >> otherWord;
        EXPECT_EQ(classOf.at(word), row["first_class"]) << line;
        classes.insert(row["first_class"]);
        EXPECT_EQ(line.substr(line.find(word) + word.size()), other.substr(other.find(otherWord) + otherWord.size()));
    }
    EXPECT_EQ(classes, (std::set<std::string>{"plosive", "affricate", "fricative", "vowel"}));

    const std::string phrases = TOVAN_SOURCE_DIR "/models/demo-phrases";
    ToolRun r = run("cd " + dir + " && " + kTool + " set --lang " + phrases + " --phrases " + phrases +
                    "/grammar.txt --count 6 --seed 5 --out nasal/set --first-class nasal --features no");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream spoken(readText(path("nasal/set.txt")));
    for (std::string name, word; spoken >> name >> word && std::getline(spoken, name);)
        EXPECT_EQ(word, "네");
}

// A lost datagram near the end of the first group of words: one hole of 20 ms of zeros, within
// 1.5 s before the pause between the groups, its frames silence. Datagrams lost the other way:
// bursts of whole datagrams, each hole zeros or the datagram before it repeated, each repeat as
// much weaker as its fade says, the labels of the concealed ones the words'.
TEST_F(CorpusMake, LosesDatagramsWhereItsConditionsFileSays)
{
    ASSERT_TRUE(makeSets(" --count 6 --min-words 4 --gap 1:1.4 --noise white --noise-dbfs -50",
                         {{"twin", ""},
                          {"lost", "--holes 1 --hole-ms 20 --holes-within 1.5"},
                          {"bursts", "--holes 2:3 --varied-sounds 1"}}));
    std::map<std::string, std::vector<float>> twinLabels = readLabels(path("twin/set")),
                                              lostLabels = readLabels(path("lost/set")),
                                              burstLabels = readLabels(path("bursts/set"));
    std::vector<std::map<std::string, std::string>> lost = readConditions(path("lost/set.cond")),
                                                    bursts = readConditions(path("bursts/set.cond"));
    std::set<std::string> fills;
    for (size_t u = 0; u < lost.size(); ++u) {
        const std::string name = lost[u]["name"];
        SCOPED_TRACE(name);
        std::vector<short> twin = readSamples(path("twin/" + name + ".raw")), call = readSamples(path("lost/" + name + ".raw"));
        ASSERT_EQ(call.size(), twin.size());
        EXPECT_EQ(lost[u]["holes_ms"], "20");
        // The pause: the longest run of frames labelled silence inside the words.
        const std::vector<float>& lab = twinLabels[name];
        long from = std::lround(std::stod(lost[u]["words_from_s"]) * 100), pause = 0, longest = 0;
        for (long k = from, run = 0; k < std::lround(std::stod(lost[u]["words_to_s"]) * 100); ++k) {
            run = lab[k] <= 3 ? run + 1 : 0;
            if (run > longest)
                longest = run, pause = k + 1 - run;
        }
        EXPECT_GE(longest, 95);
        long start = -1, end = -1;
        for (long i = 0; i < static_cast<long>(call.size()); ++i)
            if (call[i] != twin[i]) {
                ASSERT_EQ(call[i], 0);
                end = i + 1, start = start < 0 ? i : start;
            }
        ASSERT_GE(start, 0);
        while (start > 0 && call[start - 1] == 0)
            --start;
        while (end < static_cast<long>(call.size()) && call[end] == 0)
            ++end;
        EXPECT_NEAR(end - start, 160, 2);
        EXPECT_LE(end, pause * 80 + 40);
        EXPECT_GE(start, pause * 80 - 40 - 12000);
        for (long k = (start + 79) / 80; k * 80 < end; ++k)
            EXPECT_LE(lostLabels[name][k], 3) << "frame " << k;

        std::vector<short> burst = readSamples(path("bursts/" + name + ".raw"));
        std::map<std::string, double> set;
        std::istringstream settings(bursts[u]["holes_set"]);
        for (std::string item; std::getline(settings, item, ',');)
            set[item.substr(0, item.find('='))] = std::isdigit(item.back()) ? std::stod(item.substr(item.find('=') + 1)) : 0;
        bool concealed = bursts[u]["holes_set"].find("fill=plc") != std::string::npos;
        fills.insert(concealed ? "plc" : "zeros");
        long datagram = std::lround(set["datagram_ms"] * 8);
        std::istringstream holes(bursts[u]["holes_ms"]);
        int seen = 0;
        for (long i = 0; i < static_cast<long>(burst.size()); ++i) {
            if (burst[i] == twin[i])
                continue;
            long ms = 0;
            ASSERT_TRUE(holes >> ms) << "more holes than named";
            holes.ignore(1);
            ASSERT_EQ(ms * 8 % datagram, 0) << "whole datagrams";
            // The hole is the stretch named, starting where the call leaves its twin (or a sample
            // or two before, where the two happen to agree).
            auto fits = [&](long at) {
                for (long k = at; k < at + ms * 8; ++k) {
                    double expected = concealed ? burst[at - datagram + (k - at) % datagram] *
                                                      std::pow(10.0, -set["fade_db"] * ((k - at) / datagram + 1) / 20)
                                                : 0;
                    if (k >= static_cast<long>(burst.size()) || std::fabs(burst[k] - expected) > 1)
                        return false;
                }
                return true;
            };
            long at = i;
            while (at > i - 3 && !fits(at))
                --at;
            ASSERT_TRUE(fits(at)) << "a hole of " << ms << " ms at sample " << i;
            for (long k = (at + 79) / 80; k * 80 < at + ms * 8; ++k)
                EXPECT_EQ(burstLabels[name][k], concealed ? twinLabels[name][k] : std::min(3.0f, burstLabels[name][k]))
                    << "frame " << k;
            i = at + ms * 8;
            ++seen;
        }
        EXPECT_GE(seen, 2);
    }
    EXPECT_EQ(fills, (std::set<std::string>{"plc", "zeros"}));
}

TEST_F(CorpusMake, MakesCallsWithoutSpeechOfTheSoundsItsConditionsFileNames)
{
    ToolRun r = set("--out quiet/set --audio quiet --count 14 --pause zeros --pause-len 0:2 --no-speech-len 2:5 "
                    "--no-speech tone,dial,ringback,busy,keys,music");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream spoken(readText(path("quiet/set.txt")));
    for (std::string line; std::getline(spoken, line);)
        EXPECT_EQ(line.find(' '), std::string::npos) << line;
    std::set<std::string> kinds;
    for (auto& row : readConditions(path("quiet/set.cond"))) {
        const std::string name = row["name"], kind = row["call"];
        kinds.insert(kind);
        std::vector<short> call = readSamples(path("quiet/" + name + ".raw"));
        long pause = std::lround(std::stod(row["pause_s"]) * 8000), end = static_cast<long>(call.size());
        EXPECT_LE(pause, 2 * 8000) << name;
        EXPECT_GE(end - pause, 2 * 8000) << name;
        EXPECT_LE(end - pause, 5 * 8000) << name;
        for (long i = 0; i < pause; ++i)
            ASSERT_EQ(call[i], 0) << name << " sample " << i;
        // Half-second windows from the start of the sound: [at, at + 4000).
        const struct {
            const char* kind;
            std::vector<double> hz;
            double on, period;  // seconds
        } cadences[] = {{"dial", {350, 440}, 8, 8}, {"ringback", {440, 480}, 1, 3}, {"busy", {480, 620}, 0.5, 1}};
        for (const auto& c : cadences) {
            if (kind != c.kind)
                continue;
            for (long at = pause; at + 4000 <= end; at += 4000) {
                double into = std::fmod((at - pause) / 8000.0, c.period);
                if (into + 0.5 <= c.on)
                    EXPECT_GT(toneShare(call, at, at + 4000, c.hz), 0.95) << name << " " << kind << " at " << at;
                else if (into >= c.on)
                    EXPECT_TRUE(soundRuns(call, at, at + 4000).empty()) << name << " " << kind << " at " << at;
            }
        }
        double share = 0, first = 0;
        if (kind == "tone") {
            first = strongestTone(call, pause, pause + 4000, &share);
            EXPECT_GT(share, 0.95) << name;
            EXPECT_NEAR(strongestTone(call, end - 4000, end, &share), first, 1) << name;
            EXPECT_GT(share, 0.95) << name;
        } else if (kind == "keys") {
            std::vector<std::pair<long, long>> presses = soundRuns(call, pause, end);
            EXPECT_GE(presses.size(), 3u) << name;
            EXPECT_LE(presses.size(), 6u) << name;
            for (auto [from, to] : presses)
                EXPECT_GT(keyShare(call, from, to), 0.95) << name << " at " << from;
        } else if (kind == "music") {
            // Notes change: over the whole, no tone or key carries half of it.
            EXPECT_EQ(soundRuns(call, pause, end).size(), 1u) << name;
            strongestTone(call, pause, end, &share);
            EXPECT_LT(std::max(share, keyShare(call, pause, end)), 0.5) << name;
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"tone", "dial", "ringback", "busy", "keys", "music"}));

    // With a share, the other calls speak the words in the voices the seed gives without
    // --no-speech (espeak-ng's sound depends a little on what it spoke before).
    ASSERT_EQ(set("--out plain/set --count 8").status, 0);
    ASSERT_EQ(set("--out mixed/set --count 8 --no-speech music --no-speech-share 0.5").status, 0);
    std::vector<std::map<std::string, std::string>> plain = readConditions(path("plain/set.cond")),
                                                    mixed = readConditions(path("mixed/set.cond"));
    std::istringstream plainWords(readText(path("plain/set.txt"))), mixedWords(readText(path("mixed/set.txt")));
    std::set<std::string> calls;
    for (size_t u = 0; u < mixed.size(); ++u) {
        std::string said, heard;
        std::getline(plainWords, said);
        std::getline(mixedWords, heard);
        calls.insert(mixed[u]["call"]);
        if (mixed[u]["call"] != "speech")
            continue;
        EXPECT_EQ(heard, said);
        for (const char* column : {"voice", "rate", "pitch", "volume", "codec", "noise", "snr_db", "lead_s"})
            EXPECT_EQ(mixed[u][column], plain[u][column]) << mixed[u]["name"] << " " << column;
    }
    EXPECT_EQ(calls, (std::set<std::string>{"speech", "music"}));

    // A call without speech holds no sound under speech: it is labelled with the sound it holds
    // alone, and --by under counts it with the calls that have nothing under them.
    // On a line of noise, a dial tone of 0.5-2 s alone after 50 ms of the line and 1-3 s of it after.
    ASSERT_EQ(set("--out dial/set --audio dial --count 4 --no-speech dial --no-speech-len 0.5:2 --noise white "
                  "--noise-dbfs -38 --lead 0.05 --trail 1:3").status, 0);
    for (auto& row : readConditions(path("dial/set.cond"))) {
        SCOPED_TRACE(row["name"]);
        EXPECT_EQ(row["noise"], "white");
        EXPECT_EQ(row["noise_dbfs"], "-38");
        std::vector<short> call = readSamples(path("dial/" + row["name"] + ".raw"));
        long trail = std::lround(std::stod(row["trail_s"]) * 8000), length = static_cast<long>(call.size());
        EXPECT_GE(trail, 8000);
        EXPECT_LE(trail, 24000);
        double line = 0;
        for (long i = length - trail; i < length; ++i)
            line += double(call[i]) * call[i];
        EXPECT_NEAR(10 * std::log10(line / trail / (32768.0 * 32768.0)), -38, 1);
        EXPECT_GT(toneShare(call, 400, 400 + 3200, {350, 440}), 0.95);
        EXPECT_GE(length - trail - 400, 0.5 * 8000);
        EXPECT_LE(length - trail - 400, 2 * 8000);
    }
    ASSERT_EQ(set("--out under/set --count 8 --under music --no-speech tone --no-speech-share 0.5").status, 0);
    std::set<std::string> under;
    for (auto& row : readConditions(path("under/set.cond"))) {
        bool speech = row["call"] == "speech";
        under.insert(row["call"]);
        EXPECT_EQ(row["under"], speech ? "music" : "none") << row["name"];
        EXPECT_EQ(row["under_db"] == "-", !speech) << row["name"];
    }
    EXPECT_EQ(under, (std::set<std::string>{"speech", "tone"}));
}

// Every utterance speaks a line of the phrase file; a warp of 1.25 hears the synthesis at 1.25
// times its rate, so the speech between the lead and trail of noise takes 1 / 1.25 of the time.
TEST_F(CorpusMake, SpeaksThePhrasesOfItsFileAndWarpsTheVoice)
{
    writeText(path("phrases.txt"), "\xEF\xBB\xBF# the phrases\n삼 일 사\n\n  오 구  \n");
    ASSERT_EQ(set("--out plain/set --audio plain --phrases phrases.txt").status, 0);
    ASSERT_EQ(set("--out warped/set --audio warped --phrases phrases.txt --warp 1.25:1.25").status, 0);
    std::istringstream spoken(readText(path("plain/set.txt")));
    for (std::string name, words; spoken >> name && std::getline(spoken, words);)
        EXPECT_TRUE(words == " 삼 일 사" || words == " 오 구") << name << ":" << words;
    std::vector<std::map<std::string, std::string>> plain = readConditions(path("plain/set.cond")),
                                                    warped = readConditions(path("warped/set.cond"));
    ASSERT_EQ(plain.size(), 3u);
    for (size_t u = 0; u < plain.size(); ++u) {
        const std::string& name = plain[u]["name"];
        EXPECT_EQ(plain[u]["warp"], "1.000");
        EXPECT_EQ(warped[u]["warp"], "1.250");
        double padding = std::stod(plain[u]["lead_s"]) + std::stod(plain[u]["trail_s"]);
        double speech = readSamples(path("plain/" + name + ".raw")).size() / 8000.0 - padding;
        double shrunk = readSamples(path("warped/" + name + ".raw")).size() / 8000.0 - padding;
        EXPECT_NEAR(shrunk, speech / 1.25, 0.003 * speech) << name;  // the rate is kept in whole hundreds
    }
}

// The data set holds the features the server's front end makes of each utterance's audio, the
// last frames included, even with a stage that holds frames back until the end of the input.
TEST_F(CorpusMake, FeaturesAreTheServersOfTheWholeAudio)
{
    // The model's own options, whose running mean holds frames back (FRONTEND_OPTION_DOCMS = 1,
    // CMS_OPTION_POLEFILTERING = 0, CMS_LEN_BLOCK = 50): each key once, as the model check takes them.
    const std::string options = readText(kDigits + "/conf/frontend_dnn.cfg");
    for (const char* held : {"FRONTEND_OPTION_DOCMS = 1\n", "CMS_OPTION_POLEFILTERING = 0\n", "CMS_LEN_BLOCK = 50\n"})
        ASSERT_NE(options.find(held), std::string::npos) << held;
    writeText(path("held.cfg"), options);
    ASSERT_EQ(set("--out set --audio audio --frontend held.cfg").status, 0);
    std::string features = readText(path("set.feat"));
    std::istringstream list(readText(path("set.list")));  // "NAME FRAMES" lines
    size_t at = 0;
    for (std::string name; list >> name;) {
        size_t frames = 0;
        ASSERT_TRUE(list >> frames);
        ToolRun fe = run(std::string(FE_TOOL) + " -c " + path("held.cfg") + " -o " + path("fe.f32") + " " +
                         path("audio/" + name + ".raw"));
        ASSERT_EQ(fe.status, 0) << fe.err;
        std::string server = readText(path("fe.f32"));
        ASSERT_EQ(server.size(), frames * 21 * 40 * sizeof(float)) << name;
        ASSERT_LE(at + server.size(), features.size());
        std::vector<float> ours(server.size() / 4), theirs(server.size() / 4);
        memcpy(ours.data(), features.data() + at, server.size());
        memcpy(theirs.data(), server.data(), server.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(ours[i], theirs[i], 1e-4f * (1 + std::fabs(theirs[i]))) << name << " float " << i;
        at += server.size();
    }
    EXPECT_EQ(at, features.size());
}

TEST_F(CorpusMake, WritesARepeatedWordOnceAndSaysSo)
{
    ToolRun r = run("cd " + dir + " && " + kTool + " lang --words '일 이 일' --out lang");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "corpus_make: 일 is given twice; written once\n");
    std::string lexicon = readText(path("lang/lexicon.txt"));
    EXPECT_NE(lexicon.find("\n일 "), std::string::npos) << lexicon;
    EXPECT_EQ(lexicon.find("\n일 "), lexicon.rfind("\n일 ")) << lexicon;
}

// The language files as users write them are read alike by corpus_make and the network compiler:
// what one takes the other takes, and what one refuses the other refuses for the same reason,
// with nothing written. A lexicon without a word once crashed corpus_make halfway through a data
// set; a byte-order mark or CRLF line ends made it refuse the phone list as not starting with sil.
TEST_F(CorpusMake, LanguageFilesAreReadAsTheNetworkCompilerReadsThem)
{
    const std::string phones = readText(kDigits + "/phones.txt"), lexicon = readText(kDigits + "/lexicon.txt");
    const std::string next = std::to_string(std::count(lexicon.begin(), lexicon.end(), '\n') + 1);
    auto windows = [](const std::string& text) {
        std::string out = "\xEF\xBB\xBF";
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    struct Case {
        const char* what;
        std::string phones, lexicon, named;  // named empty: taken
    };
    const Case cases[] = {
        {"as corpus_make lang writes them", phones, lexicon, ""},
        {"a byte-order mark and CRLF line ends", windows(phones), windows(lexicon), ""},
        {"no word", phones, "# words to come\n\n", "lexicon.txt: no words"},
        {"a word without phones", phones, lexicon + "백\n", "lexicon.txt:" + next + ": word \"백\" has no phones"},
        {"a word in CP949", phones, lexicon + "\xBB\xEF s a m\n", "lexicon.txt:" + next + ": not UTF-8"},
        {"an unknown phone", phones, lexicon + "백 b E k\n", "lexicon.txt:" + next + ": word \"백\": unknown phone"},
        {"silence first in no phone list", phones.substr(4) + "sil\n", lexicon,
         "phones.txt:1: the first phone must be \"sil\""},
    };
    for (const Case& c : cases) {
        fs::remove_all(path("lang"));
        fs::create_directories(path("lang"));
        writeText(path("lang/phones.txt"), c.phones);
        writeText(path("lang/lexicon.txt"), c.lexicon);
        const ToolRun runs[] = {
            run("cd " + dir + " && " + kTool + " set --lang lang --count 2 --seed 5 --out made/train"),
            run(std::string(DEC_NETBUILD) + " --phones " + path("lang/phones.txt") + " --lexicon " +
                path("lang/lexicon.txt") + " --loop --out " + path("made/net")),
        };
        for (const ToolRun& r : runs) {
            if (c.named.empty()) {
                EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
                continue;
            }
            std::vector<std::string> lines = messages(r);
            EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
            ASSERT_EQ(lines.size(), 1u) << c.what << ": " << r.err;
            EXPECT_NE(lines[0].find(c.named), std::string::npos) << c.what << ": " << lines[0];
            EXPECT_FALSE(fs::exists(path("made"))) << c.what;
        }
        fs::remove_all(path("made"));
    }
}

TEST_F(CorpusMake, HelpGoesToStandardOutput)
{
    ToolRun r = run(kTool + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: corpus_make lang"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

}  // namespace
