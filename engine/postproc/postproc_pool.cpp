// The process-wide worker pool behind the post-processor's entry points.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "lat2cn.h"
#include "postproc.h"

namespace {

constexpr int kMaxWorkers = 32;

Clat2cn lat2cn_word_nbest_out[kMaxWorkers];
// 1: the worker is initialised and free; guarded by mutex_id.
unsigned char mutex_slot[kMaxWorkers];
std::mutex mutex_id;
// Signalled whenever a worker is returned or the pool starts closing.
std::condition_variable slot_changed;
int max_thread = 0;
bool closing = false;
COpt opt_tool;
// Why the last initialisation failed; written by it, which runs before any call.
std::string initFault;

// The lowest-numbered free worker, waiting while all are busy; -1 when the pool
// has no worker or is being finalised.
int takeWorker()
{
    std::unique_lock<std::mutex> lock(mutex_id);
    for (;;) {
        if (max_thread <= 0 || closing) return -1;
        for (int i = 0; i < max_thread; ++i)
            if (mutex_slot[i]) {
                mutex_slot[i] = 0;
                return i;
            }
        slot_changed.wait(lock);
    }
}

void returnWorker(int worker)
{
    bool finalising;
    {
        std::lock_guard<std::mutex> lock(mutex_id);
        mutex_slot[worker] = 1;
        finalising = closing;
    }
    // One freed worker serves one waiting caller; finalising waits for them all.
    if (finalising)
        slot_changed.notify_all();
    else
        slot_changed.notify_one();
}

// Copies text with its NUL into out, cut before a character (a byte of 0x80 or
// more starts a two-byte one) that would not fit.
void copyBounded(const std::string& text, char* out, int outSize)
{
    size_t limit = (size_t)outSize - 1;
    size_t n = 0;
    while (n < text.size()) {
        size_t next = n + ((unsigned char)text[n] >= 0x80 ? 2 : 1);
        if (next > text.size()) next = text.size();
        if (next > limit) break;
        n = next;
    }
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Runs one worker operation on a free worker; segmentOnly picks sentence splitting.
int runOnWorker(const char* caller, const char* in, char* out, int outSize, bool segmentOnly)
{
    if (!in || !out || outSize < 1) {
        fprintf(stderr, "%s() - no text or no room for the output\n", caller);
        return -1;
    }
    int worker = takeWorker();
    if (worker < 0) {
        fprintf(stderr, "%s() - the post-processor has no worker\n", caller);
        out[0] = '\0';
        return -1;
    }
    Clat2cn& w = lat2cn_word_nbest_out[worker];
    copyBounded(segmentOnly ? w.do_sp_ret_sentence_segment(in) : w.do_sp_ret_unsegment(in), out, outSize);
    returnWorker(worker);
    return 1;
}

}  // namespace

int Lat2cnWordNbestOutInit(const char* taggingModel, const char* chunkingModel, const char* userDic, int n)
{
    Lat2cnFinalize();
    initFault.clear();
    if (!taggingModel || !chunkingModel || !userDic) {
        initFault = "a model or dictionary path is missing";
        fprintf(stderr, "Lat2cnWordNbestOutInit() - %s\n", initFault.c_str());
        return -1;
    }
    int count = n < kMaxWorkers ? n : kMaxWorkers;
    for (int th = 0; th < count; ++th) {
        if (count > 1) {
            printf("  Init Ovik DEd3 [th = %d/%d] %s:%s\n", th, kMaxWorkers, taggingModel, chunkingModel);
            fflush(stdout);
        }
        opt_tool.opt["opt_link_weight_scale"] = "1";
        opt_tool.opt["opt_lm_scale"] = "16";
        opt_tool.opt["opt_lattice_end_word"] = "</s>";
        opt_tool.opt["opt_tagging_rsc"] = taggingModel;
        opt_tool.opt["opt_chunking_rsc"] = chunkingModel;
        opt_tool.opt["opt_lattice_nbest"] = "20";
        opt_tool.opt["opt_user_dic"] = userDic;
        if (lat2cn_word_nbest_out[th].InitClat2cn(&opt_tool) < 0) {
            initFault = lat2cn_word_nbest_out[th].initFault;
            fprintf(stderr, "Lat2cnWordNbestOutInit() - worker %d cannot load its models\n", th);
            for (int i = 0; i <= th; ++i) lat2cn_word_nbest_out[i].release();
            return -1;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_id);
    for (int th = 0; th < count; ++th) mutex_slot[th] = 1;
    max_thread = count > 0 ? count : 0;
    return 1;
}

const char* Lat2cnInitFault()
{
    return initFault.c_str();
}

int createSPLPostProc(const char* taggingModel, const char* chunkingModel, const char* userDic)
{
    return Lat2cnWordNbestOutInit(taggingModel, chunkingModel, userDic, 1);
}

int SPLPostProc(const char* in, char* out, int outSize)
{
    return runOnWorker("SPLPostProc", in, out, outSize, false);
}

int SPLPostProcSentenceSegment(const char* in, char* out, int outSize)
{
    return runOnWorker("SPLPostProcSentenceSegment", in, out, outSize, true);
}

int Lat2cnFinalize()
{
    std::unique_lock<std::mutex> lock(mutex_id);
    closing = true;
    slot_changed.notify_all();
    slot_changed.wait(lock, [] {
        for (int i = 0; i < max_thread; ++i)
            if (!mutex_slot[i]) return false;
        return true;
    });
    for (int i = 0; i < max_thread; ++i) {
        lat2cn_word_nbest_out[i].release();
        mutex_slot[i] = 0;
    }
    max_thread = 0;
    closing = false;
    return 1;
}

int closeSPLPostProc()
{
    return Lat2cnFinalize();
}

int Lat2cnPrint(_WNbestST* rows, int worker)
{
    if (worker < 0 || worker >= kMaxWorkers) {
        fprintf(stderr, "Lat2cnPrint() - no worker %d\n", worker);
        return -1;
    }
    for (int r = 0; r < lat2cn_word_nbest_out[worker].nbestCount; ++r) {
        for (int i = 0; i < rows[r].wordCount; ++i) printf(i ? " | %s" : "%s", rows[r].words[i]);
        printf(" #time: %d\n", rows[r].time);
    }
    return 1;
}
