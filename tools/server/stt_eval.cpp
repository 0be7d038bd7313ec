// Scores a model directory on a test set offline, through the server's own road: the recogniser
// pool, each utterance fed to a call's end-point loop datagram by datagram, recognition of what
// the call received up to the end point and the post-processor; several utterances at once,
// without a database, sockets or a network namespace.
#include "CVorel.h"
#include "CVorelManager.h"
#include "DigitalGaps.h"
#include "FN.h"
#include "Jov.h"
#include "call_audio.h"
#include "LineOffset.h"
#include "UtteranceEnd.h"
#include "silence_table.h"
#include "tool_options.h"
#include "word_errors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* kTool = "stt_eval";
const char* kUsage =
    "usage: stt_eval --model DIR [--threads N] [--whole] [--by COLUMN]... [--conditions FILE] [--ends]\n"
    "                [--datagram BYTES] [--max-wer PERCENT] [--max-ser PERCENT] [--max-given PERCENT] SET_DIR\n"
    "       stt_eval --model DIR --check\n"
    "       stt_eval --list SET_DIR\n"
    "  Recognises every utterance of SET_DIR/test.txt (lines \"NAME WORDS...\"; audio SET_DIR/NAME.raw,\n"
    "  8 kHz 16-bit PCM, or SET_DIR/NAME.wav of that kind) with the model directory DIR as the server\n"
    "  does: a recogniser of its pool per utterance, the call's end-point loop fed one datagram of\n"
    "  BYTES (default 640) at a time, recognition of the utterance up to the end point (without the\n"
    "  pause, clicks, key presses and beeps that stand apart from the words), the post-processor;\n"
    "  an utterance in which the detector hears no speech is heard as nothing, as the server hears\n"
    "  such a call. The silence table is made from DIR/conf/frontend_dnn.cfg. Prints one line\n"
    "  per utterance, the word, syllable and sentence error rates (as word_error_rate) and the same\n"
    "  for each value of every --by COLUMN of the conditions file (default SET_DIR/test.cond, as\n"
    "  corpus_make set writes it); a group of them that holds no spoken word has no rate (n/a).\n"
    "  A line without words is a call without speech: those are scored apart, as the number of them\n"
    "  given any word (\"20 calls without speech: 1 given words\"), in the whole and in each group.\n"
    "  Each NAME is a file name in SET_DIR, given once. A search setting of DIR/conf/stt_vorel.cfg\n"
    "  outside the range the trained models keep their accuracy in is named in a line on stderr,\n"
    "  as the server warns of it; the set is scored all the same.\n"
    "  --threads N  utterances recognised at once (default: the cores the process may run on)\n"
    "  --whole      recognise each whole file that holds speech, without cutting it at the end\n"
    "               point or leaving anything out, to tell end-point cut-offs from acoustic errors\n"
    "  --ends       after each utterance's line, where its call ended: \"NAME ends at T s\", T the\n"
    "               seconds of audio the call had taken when the end point ended it (or the audio did)\n"
    "  --max-wer P  exit status 1 when the word error rate is above P percent (0 to 100) or undefined\n"
    "  --max-ser P  exit status 1 when more than P percent (0 to 100) of the utterances with words\n"
    "               were not recognised whole as spoken (the sentence error rate), or none has words\n"
    "  --max-given P  exit status 1 when more than P percent (0 to 100) of the calls without speech are\n"
    "               given words; a bound that fails is named in one line with the rate and the set\n"
    "  --check      load DIR as the server does (images, network, front ends, post-processor and one\n"
    "               call's recogniser) and recognise nothing: status 1 with one line saying why it\n"
    "               does not load; no SET_DIR\n"
    "  --list       print the utterances of SET_DIR as they are read for scoring, one a line: NAME,\n"
    "               a tab, the words spoken, a tab, the audio file; no --model\n";

struct Options {
    std::string model, set, conditions;
    std::vector<std::string> by;
    int threads = 0, datagram = 640;
    bool whole = false, check = false, list = false, ends = false;
    double maxWer = -1, maxSer = -1, maxGiven = -1;
};

bool refuse(const std::string& what)
{
    fprintf(stderr, "%s: %s\n", kTool, what.c_str());
    return false;
}

// The cores this process may run on (taskset, a container's cpuset), not every core of the
// machine: more recognisers than those only wait for one another.
int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, std::min(CPU_COUNT(&set), 256));
    return static_cast<int>(std::max(1u, std::min(std::thread::hardware_concurrency(), 256u)));
}

bool parseArgs(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (key == "--whole" || key == "--check" || key == "--list" || key == "--ends") {
            (key == "--whole" ? o->whole : key == "--check" ? o->check : key == "--list" ? o->list : o->ends) = true;
            continue;
        }
        if (key.compare(0, 2, "--") != 0) {
            if (!o->set.empty())
                return refuse("a second test set " + key + " (see --help)");
            o->set = key;
            continue;
        }
        const char* v = optionValue(kTool, argc, argv, &i);
        if (!v)
            return false;
        if (key == "--model") {
            o->model = v;
        } else if (key == "--conditions") {
            o->conditions = v;
        } else if (key == "--by") {
            o->by.push_back(v);
        } else if (key == "--threads") {
            if (!wholeOption(kTool, key, v, 1, 256, &o->threads))
                return false;
        } else if (key == "--datagram") {
            if (!wholeOption(kTool, key, v, 2, 65536, &o->datagram))
                return false;
        } else if (key == "--max-wer" || key == "--max-ser" || key == "--max-given") {
            if (!numberOption(kTool, key, v, NumberRange().from(0).to(100).called("percentage"),
                              key == "--max-wer" ? &o->maxWer : key == "--max-ser" ? &o->maxSer : &o->maxGiven))
                return false;
        } else {
            return refuse("unknown option " + key + " (see --help)");
        }
    }
    if (o->model.empty() && !o->list)
        return refuse("no --model DIR given");
    if (o->set.empty() != o->check)
        return refuse(o->check ? "--check takes no test set" : "no test set folder given");
    if (o->threads == 0)
        o->threads = usableCores();
    std::error_code error;
    if (o->conditions.empty() && fs::exists(o->set + "/test.cond", error))
        o->conditions = o->set + "/test.cond";
    if (!o->by.empty() && o->conditions.empty())
        return refuse("--by " + o->by[0] + " needs a conditions file (" + o->set + "/test.cond or --conditions)");
    return true;
}

struct Utterance {
    std::string name, spoken, heard;
    std::vector<short> pcm;
    long decoded = 0;      // samples recognised: the utterance's, or the whole file
    std::string cut;       // the limit that ended the utterance before the end point, if one did
    long taken = 0;        // samples the call took up to its end
};

// The audio file of an utterance: SET/NAME.raw, or SET/NAME.wav when only that exists.
std::string audioPath(const std::string& set, const std::string& name)
{
    std::string path = set + "/" + name + ".raw";
    std::error_code error;
    if (!fs::exists(path, error) && fs::exists(set + "/" + name + ".wav", error))
        path = set + "/" + name + ".wav";
    return path;
}

// The samples of an utterance's audio file; false after one line naming it.
bool readUtterance(const std::string& set, const std::string& name, std::vector<short>* pcm)
{
    std::string path = audioPath(set, name);
    std::vector<char> bytes;
    if (!readCallAudio("stt_eval", path.c_str(), bytes))
        return false;
    if (bytes.size() < 2)
        return refuse(path + " holds no samples");
    pcm->resize(bytes.size() / 2);
    memcpy(pcm->data(), bytes.data(), pcm->size() * 2);
    return true;
}

// The conditions file's value of a column for every utterance it names.
bool readColumn(const std::string& file, const std::string& column, std::map<std::string, std::string>* values)
{
    std::ifstream in(file);
    std::string line, field;
    if (!std::getline(in, line))
        return refuse("cannot read the conditions file " + file);
    std::istringstream header(line);
    int index = -1;
    for (int k = 0; header >> field; ++k)
        if (field == column)
            index = k;
    if (index < 1)
        return refuse(file + " has no column " + column);
    while (std::getline(in, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        while (in >> field)
            fields.push_back(field);
        if (static_cast<int>(fields.size()) > index)
            (*values)[fields[0]] = fields[index];
    }
    return true;
}

// A working folder for the pool in the form the server runs in: its configuration file (the
// model directory as VOREL.ROOT/TARGET, one channel per thread, logs to a file) and the silence
// table of the model's own feature front end. Removed again at the end.
class WorkFolder {
public:
    bool make(const Options& o)
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stt_eval.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return refuse("cannot make a working folder like " + pattern);
        // Whole, as the folder is entered below and removed from there.
        dir = fs::absolute(name.data()).string();
        fs::path model = fs::absolute(o.model).lexically_normal();
        if (model.filename().empty())
            model = model.parent_path();
        modelDir = model.string();
        std::vector<float> table;
        int dim = 0;
        std::error_code error;
        fs::create_directories(dir + "/tools", error);
        std::string frontend = (model / "conf/frontend_dnn.cfg").string();
        if (!fs::is_regular_file(frontend, error))
            return refuse("the model directory has no " + frontend);
        if (makeSilenceTable(frontend.c_str(), 100, 4.0, &table, &dim) < 0 ||
            saveSilenceTable(dir + "/tools/sil_dnn.data", table) < 0)
            return false;
        std::ofstream conf(dir + "/tovan_mwrt.conf");
        conf << "WORK = " << dir << "/\n"
             << "MODULE = (\nNAME = stt_eval\nROOT = %WORK%\nALIVE_INTERVAL = 50\nIP = 127.0.0.1\nKEY = k\nMODE = 0\n"
             << "LOG_INFO = 2\nLOG_DEBUG = 0\nLOG_ERROR = 2\n)\n"
             << "VOREL = (\nROOT = " << model.parent_path().string() << "\nTARGET = " << model.filename().string()
             << "\nGPU_YN = no\nCHANNEL = " << o.threads << "\n)\n"
             << "DB = (\nTYPE = mysql\nHOST = 127.0.0.1\nPORT = 1\nNAME = none\nID = none\nPW = none\n"
             << "LOG_INFO = 0\nLOG_DEBUG = 0\nLOG_ERROR = 0\n)\n"
             << "RECORD = (\nTXT_USE_YN = no\nTXT_REMOVE_YN = no\nTXT_REMOVE_AFTER = 0\nTXT_PATH = %WORK%\n"
             << "PCM_USE_YN = no\nPCM_REMOVE_YN = no\nPCM_REMOVE_AFTER = 0\nPCM_PATH = %WORK%\n"
             << "WAV_USE_YN = no\nWAV_REMOVE_YN = no\nWAV_REMOVE_AFTER = 0\nWAV_PATH = %WORK%\n"
             << "MP3_USE_YN = no\nMP3_REMOVE_YN = no\nMP3_REMOVE_AFTER = 0\nMP3_PATH = %WORK%\n)\n"
             << "TCPIP = (\nTCP_PORT = 12345\nUDP_PORT_START = 2\nUDP_PORT_END = " << 1 + o.threads
             << "\nSERVER_IP = 127.0.0.1\n)\n";
        conf.close();
        if (!conf)
            return refuse("cannot write " + dir + "/tovan_mwrt.conf");
        return chdir(dir.c_str()) == 0 || refuse("cannot enter " + dir);
    }
    // Why a model did not load: the log's first error message about the model directory, which
    // names the file and what in it does not fit; else all its error messages.
    std::string loadError() const
    {
        std::vector<std::string> messages = logMessages("e");
        for (const std::string& message : messages)
            if (message.find("model folder " + modelDir + "/") != std::string::npos)
                return message;
        std::string all;
        for (const std::string& message : messages)
            all += "\n  " + message;
        return all;
    }
    // The warnings of the model's search settings, which the server logs as it loads such a
    // model, the text from its "WARN: " on.
    std::vector<std::string> searchWarnings() const
    {
        std::vector<std::string> found;
        for (const std::string& message : logMessages("w")) {
            size_t at = message.find("WARN: ");
            if (at != std::string::npos && message.find("conf/stt_vorel.cfg") != std::string::npos)
                found.push_back(message.substr(at));
        }
        return found;
    }
    ~WorkFolder()
    {
        std::error_code error;
        if (!dir.empty())
            fs::remove_all(dir, error);
    }
    std::string dir, modelDir;

private:
    // The log's messages of one kind ("e" errors, "w" warnings), each once, in the order logged.
    std::vector<std::string> logMessages(const std::string& tag) const
    {
        std::error_code error;
        std::vector<std::string> messages;
        const std::string mark = "][" + tag + "] ";
        for (const auto& e : fs::directory_iterator(dir + "/log", error)) {
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) {
                size_t at = line.find(mark);
                if (at == std::string::npos)
                    continue;
                std::string message = line.substr(at + mark.size());
                if (std::find(messages.begin(), messages.end(), message) == messages.end())
                    messages.push_back(message);
            }
        }
        return messages;
    }
};

// The call's end-point loop over an utterance sent in datagrams of the given size: the samples
// the call holds when the utterance ends (or the audio does), 0 when the detector heard no
// speech in them, which the server does not recognise; in *taken the samples it holds either
// way, in *cut the limit that ended it, if one did; in *spans the audio of them recognised and
// in *quiet the line's own quiet that digital zeros in it are filled with.
long endPoint(CVorel* child, const std::vector<short>& pcm, int datagram, int tag, std::string* cut, long* taken,
              std::vector<AudioSpan>* spans, AudioSpan* quiet)
{
    UtteranceEnd end(child, tag);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
    long total = static_cast<long>(pcm.size()) * 2, received = 0;
    while (received < total) {
        received = std::min(total, received + datagram);
        if (end.afterDatagram(bytes, static_cast<int>(received)))
            break;
    }
    *cut = end.limitReached();
    *taken = received / 2;
    *spans = end.speechSpans(static_cast<int>(received));
    *quiet = end.lineQuiet();
    return end.heardSpeech() ? received / 2 : 0;
}

// Standard output closed for a while: the server's start-up notes go to its console, and the
// scores must stand alone on this tool's.
class QuietStdout {
public:
    QuietStdout() : saved(dup(STDOUT_FILENO))
    {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved;
};

int recogniseSet(const Options& o, std::vector<Utterance>* set)
{
    QuietStdout quiet;
    WorkFolder work;
    if (!work.make(o))
        return -1;
    CVorelManager* pool = Jov::getVorelManager();
    // The model loads and gives a call its recogniser, as in the server, before any utterance.
    CVorel* first = pool->hasMaster() ? pool->pop() : nullptr;
    if (first)
        pool->push(first);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{first == nullptr};
    // An utterance the recogniser could not listen to ends the run: scored as heard nothing it
    // would pass for a model that misses words.
    std::atomic<size_t> unheard{set->size()};
    auto worker = [&](int tag) {
        for (size_t i; !failed && (i = next++) < set->size();) {
            Utterance& u = (*set)[i];
            CVorel* child = pool->pop();
            if (!child) {
                failed = true;
                break;
            }
            std::vector<AudioSpan> spans;
            AudioSpan quietSpan;
            u.decoded = endPoint(child, u.pcm, o.datagram, tag, &u.cut, &u.taken, &spans, &quietSpan);
            std::vector<short> heard;
            if (u.decoded > 0) {
                heard = u.pcm;
                if (!o.whole) {
                    const std::vector<short> quiet(u.pcm.begin() + quietSpan.n_from / 2, u.pcm.begin() + quietSpan.n_to / 2);
                    heard.resize(gatherSpans(reinterpret_cast<unsigned char*>(heard.data()), spans) / 2);
                    fillDigitalGaps(heard.data(), static_cast<int>(heard.size()), quiet.data(),
                                    static_cast<int>(quiet.size()));
                }
                takeOffset(heard.data(), static_cast<int>(heard.size()));
                u.decoded = static_cast<long>(heard.size());
            }
            std::string text = heard.empty() ? "" : child->getSTT(heard.data(), static_cast<int>(heard.size()));
            u.heard = FN::toUTF8(&text[0]);
            if (!heard.empty() && child->recognitionFailed()) {
                unheard = i;
                failed = true;
            }
            pool->push(child);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    delete pool;
    Jov::p_vorel_manager = nullptr;
    if (failed && unheard < set->size()) {
        refuse("recognition failed on " + (*set)[unheard].name + ":" + work.loadError());
        return -1;
    }
    if (failed) {
        refuse("the model in " + o.model + " does not load: " + work.loadError());
        return -1;
    }
    for (const std::string& warning : work.searchWarnings())
        fprintf(stderr, "%s: %s\n", kTool, warning.c_str());
    return 0;
}

void printBreakdown(const std::string& column, const std::map<std::string, std::string>& values,
                    const std::vector<Utterance>& set)
{
    std::map<std::string, SetScore> scores;
    for (const Utterance& u : set) {
        auto v = values.find(u.name);
        scores[v == values.end() ? "?" : v->second].add(u.spoken, u.heard);
    }
    printf("\n== by %s\n", column.c_str());
    for (const auto& [value, score] : scores)
        printf("%-14s %%WER %s [ %4d / %5d, %3d ins, %3d del, %3d sub ]  %%SER %s [ %d / %d ]%s\n",
               value.c_str(), rateText(score.words, 6).c_str(), score.words.errors(), score.words.spoken, score.words.ins,
               score.words.del, score.words.sub, sentenceRateText(score, 6).c_str(), score.utteranceErrors,
               score.utterances, score.silentCalls ? ("  " + silentCallsText(score)).c_str() : "");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (!parseArgs(argc, argv, &o))
        return 2;
    std::vector<Utterance> set;
    if (o.check)
        return recogniseSet(o, &set) < 0 ? 1 : 0;
    std::vector<NamedLine> lines;
    const std::string transcripts = o.set + "/test.txt";
    std::error_code error;
    if (!fs::is_regular_file(transcripts, error)) {
        refuse("no test set in " + o.set + " (" + transcripts + ")");
        return 1;
    }
    if (!readNamedLines(kTool, transcripts, &lines))
        return 1;
    if (lines.empty()) {
        refuse("no utterance in " + transcripts);
        return 1;
    }
    if (!checkNames("stt_eval", transcripts, lines))
        return 1;
    for (const NamedLine& l : lines) {
        set.push_back({l.name, l.text, "", {}, 0, "", 0});
        if (!readUtterance(o.set, l.name, &set.back().pcm))
            return 1;
    }
    if (o.list) {
        for (const Utterance& u : set) {
            std::string words;
            for (const std::string& w : wordsOf(u.spoken))
                words += (words.empty() ? "" : " ") + w;
            printf("%s\t%s\t%s\n", u.name.c_str(), words.c_str(), audioPath(o.set, u.name).c_str());
        }
        return 0;
    }
    std::vector<std::map<std::string, std::string>> columns(o.by.size());
    for (size_t k = 0; k < o.by.size(); ++k)
        if (!readColumn(o.conditions, o.by[k], &columns[k]))
            return 1;
    fs::path here = fs::current_path();
    if (recogniseSet(o, &set) < 0)
        return 1;
    fs::current_path(here, error);

    SetScore score;
    double decoded = 0, total = 0;
    int cut = 0;
    for (const Utterance& u : set) {
        printUtteranceScore(stdout, u.name, u.spoken, u.heard, score.add(u.spoken, u.heard));
        if (o.ends)
            printf("%s ends at %.3f s\n", u.name.c_str(), u.taken / 8000.0);
        decoded += u.decoded / 8000.0;
        total += u.pcm.size() / 8000.0;
        // Named as the server names a call cut short of the end of speech.
        if (!o.whole && !u.cut.empty()) {
            printf("%s cut by %s: %.2f s of audio taken\n", u.name.c_str(), u.cut.c_str(), u.taken / 8000.0);
            ++cut;
        }
    }
    printSetScore(stdout, score);
    if (!o.whole)
        printf("end point: %.1f of %.1f s of audio recognised; %d utterance(s) cut by a limit\n", decoded, total, cut);
    for (size_t k = 0; k < o.by.size(); ++k)
        printBreakdown(o.by[k], columns[k], set);
    bool werWithin = o.maxWer < 0 || wordRateWithin(kTool, "--max-wer", o.set, score.words, o.maxWer);
    bool serWithin = o.maxSer < 0 || sentenceRateWithin(kTool, "--max-ser", o.set, score, o.maxSer);
    bool givenWithin = o.maxGiven < 0 || givenShareWithin(kTool, "--max-given", o.set, score, o.maxGiven);
    return werWithin && serWithin && givenWithin ? 0 : 1;
}
