// The stand-in decoder. A child copies what it reads at each mini-batch opening so that
// tests can see which feature frames the decoder was given.
#include "FakeDecoder.h"

#include "Vorel.h"

#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <mutex>
#include <thread>

FakeDecoderLog g_fake_decoder;
// Calls of different tests' threads record into one log.
static std::mutex g_record;

namespace {
struct FakeVorel {
    FakeVorel* p_master;
    int n_mini_batch;
    int n_live_children;
    char result[256];
};
}

Vorel* createMasterVorelDNN(const char* sam, const char*, const char*, const char*, int miniBatch, int, float,
                            int, const char*, const char*)
{
    FILE* fp = fopen(sam, "rb");
    if (!fp)
        return nullptr;
    fclose(fp);
    ++g_fake_decoder.n_masters;
    return reinterpret_cast<Vorel*>(new FakeVorel{nullptr, miniBatch, 0, {0}});
}

int getSVorelDNNInputDim(Vorel* rec)
{
    return rec ? g_fake_decoder.n_input_floats.load() : -1;
}

const char* getVorelLastErrorText()
{
    return "createSARec: the stand-in decoder loads a master whose acoustic image exists";
}

Vorel* createChildVorelDNN(Vorel* master, const char*, const char*, const char*, const char*, int miniBatch, float,
                           int, int)
{
    if (!master || g_fake_decoder.b_fail_child)
        return nullptr;
    // A child made as slowly as the test likes: the pool makes one at a time.
    while (g_fake_decoder.b_hold_child)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto* p_master = reinterpret_cast<FakeVorel*>(master);
    ++p_master->n_live_children;
    ++g_fake_decoder.n_children;
    return reinterpret_cast<Vorel*>(new FakeVorel{p_master, miniBatch, 0, {0}});
}

int readSVorelConfig(Vorel*, const char* path)
{
    g_fake_decoder.s_config = path;
    FILE* fp = fopen(path, "r");
    if (!fp)
        return -1;
    fclose(fp);
    return 0;
}

// The stand-in holds no search settings to report.
int getSVorelConfig(Vorel*, const char*, char*)
{
    return -1;
}

// The real check reads every line; the stand-in only needs the file to be there.
int checkSVorelConfigFile(const char* path, char* fault, int size)
{
    FILE* fp = fopen(path, "r");
    if (fp) {
        fclose(fp);
        return 0;
    }
    snprintf(fault, static_cast<size_t>(size), "cannot be opened");
    return -1;
}

void setSVorelLBCores(int n)
{
    g_fake_decoder.n_cores = n;
}

int resetSVorel(Vorel*)
{
    return 0;
}

void* stepSARecFrameExt(Vorel* rec, int frameIndex, int dim, float* frame)
{
    std::lock_guard<std::mutex> lock(g_record);
    auto* v = reinterpret_cast<FakeVorel*>(rec);
    if (frameIndex == 0) {
        g_fake_decoder.v_batch_firsts.clear();
        g_fake_decoder.n_steps = 0;
        g_fake_decoder.n_feature_bytes = malloc_usable_size(frame);
    }
    if (frameIndex % v->n_mini_batch == 0) {
        // What the scorer reads: a whole mini-batch from this pointer on, every float of it.
        int n_frame = dim / v->n_mini_batch;
        for (int k = 0; k < v->n_mini_batch; ++k) {
            float first = frame[k * n_frame];
            for (int i = 1; i < n_frame; ++i)
                g_fake_decoder.f_sink += frame[k * n_frame + i];
            g_fake_decoder.v_batch_firsts.push_back(first);
        }
    }
    ++g_fake_decoder.n_steps;
    return nullptr;
}

char* getWBAdjustedResultSVorel(Vorel* rec, int nFrames, int, int)
{
    g_fake_decoder.b_in_result = true;
    while (g_fake_decoder.b_hold_result)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(g_record);
    auto* v = reinterpret_cast<FakeVorel*>(rec);
    g_fake_decoder.n_result_frames = nFrames;
    if (g_fake_decoder.s_result.empty())
        return nullptr;
    snprintf(v->result, sizeof(v->result), "%s", g_fake_decoder.s_result.c_str());
    return v->result;
}

int reallocSVorel(Vorel*)
{
    ++g_fake_decoder.n_reallocs;
    return 0;
}

void freeMasterVorelDNN(Vorel* master)
{
    auto* p_master = reinterpret_cast<FakeVorel*>(master);
    if (p_master && p_master->n_live_children != 0)
        ++g_fake_decoder.n_masters_freed_early;
    delete p_master;
}

void freeChildVorelDNN(Vorel* child)
{
    auto* p_child = reinterpret_cast<FakeVorel*>(child);
    if (p_child)
        --p_child->p_master->n_live_children;
    delete p_child;
}
