// A model whose weights, biases, prior or normalisation hold NaN or infinity, weights beyond any
// trained network's, a prior that is no share of the outputs or a normalisation beyond any
// feature's range is refused by every tool that loads it: dnn_forward, dnn_join and stt_eval
// (through the server's recogniser pool, which then loads no master, its log line naming the
// fault) fail with a line naming the file, the layer or part and the index. So are images whose
// transition scores are no log-probabilities or whose network weights are beyond any network's.
#include "ToolRun.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

const std::string kModel = TOVAN_TRAINED_MODEL_DIR;
const std::string kNet = "stt_images_dnn/final.dnn.adapt";
const std::string kPrior = "stt_images_dnn/final.dnn.prior.bin";
const std::string kNorm = "stt_images_dnn/final.dnn.lda.bin";

int32_t readInt(std::ifstream& in, long offset)
{
    int32_t v = 0;
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(&v), sizeof v);
    return v;
}

// Byte offset of value `index` of a layer's weights (its biases when `bias`) in a model file of
// fully connected layers: the header, 32 bytes per layer, then per layer its two sizes, the weights
// and the biases.
long parameterOffset(const std::string& file, int layer, bool bias, long index)
{
    std::ifstream in(file, std::ios::binary);
    int layers = readInt(in, 0);
    long inputs = readInt(in, 12), at = 16 + 32L * layers;
    for (int k = 1;; k++) {
        long outputs = readInt(in, 16 + 32L * (k - 1) + 8);
        if (k == layer)
            return at + 8 + 4 * (bias ? inputs * outputs + index : index);
        at += 8 + 4 * (inputs * outputs + outputs);
        inputs = outputs;
    }
}

void putBytes(const std::string& file, long offset, const std::string& bytes)
{
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

float readFloat(const std::string& file, long offset)
{
    std::ifstream in(file, std::ios::binary);
    float v = 0;
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(&v), sizeof v);
    return v;
}

// The sum the loader reports for the prior file with the float at `offset` replaced by `value`,
// as it prints it: whichever model is committed, the message names what its damaged file sums to.
std::string priorSumWith(const std::string& file, long offset, float value)
{
    std::ifstream in(file, std::ios::binary);
    double sum = 0;
    float v;
    for (long at = 0; in.read(reinterpret_cast<char*>(&v), sizeof v); at += sizeof v)
        sum += at == offset ? value : v;
    char text[32];
    snprintf(text, sizeof text, "%.9g", sum);
    return text;
}

template <typename T>
std::string bytesOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

void putFloat(const std::string& file, long offset, float value) { putBytes(file, offset, bytesOf(value)); }

struct ModelNotFinite : ToolTest {
    std::string model, set;

    void SetUp() override
    {
        ToolTest::SetUp();
        model = path("model");
        fs::copy(kModel, model, fs::copy_options::recursive);
        // One utterance; the model is refused before it is heard.
        set = path("set");
        fs::create_directories(set);
        writeText(set + "/test.txt", "u1 삼 일\n");
        writeText(set + "/u1.raw", std::string(16000, '\0'));
    }
    std::string forward(const std::string& modelDir) const
    {
        return std::string(DNN_FORWARD) + " --model " + modelDir + "/" + kNet + " --norm " + modelDir + "/" + kNorm +
               " --prior " + modelDir + "/" + kPrior + " --random 3";
    }
    std::string join() const
    {
        return std::string(DNN_JOIN) + " --out " + path("joined") + " " + kModel + "/" + kNet + " " + model + "/" + kNet;
    }
    std::string eval() const { return std::string(STT_EVAL) + " --model " + model + " --threads 1 " + set; }
};

// The line of `err` that begins with `start`, or "".
std::string lineStarting(const std::string& err, const std::string& start)
{
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

TEST_F(ModelNotFinite, EveryToolRefusesTheModelNamingFileLayerAndIndex)
{
    // The undamaged copy loads, so each refusal below is the damaged value's.
    ToolRun good = run(forward(model));
    ASSERT_EQ(good.status, 0) << good.err;
    ASSERT_EQ(std::count(good.out.begin(), good.out.end(), '\n'), 3);
    ToolRun joined = run(join());
    ASSERT_EQ(joined.status, 0) << joined.err;
    fs::remove(path("joined.bin"));

    const std::string net = model + "/" + kNet + ".bin", prior = model + "/" + kPrior, norm = model + "/" + kNorm;
    const std::string netName = fs::path(net).filename(), priorName = fs::path(prior).filename(),
                      normName = fs::path(norm).filename();
    // The normalisation holds 40 means, then 40 divisors.
    const long mean3 = 8 + 4 * 3, divisor3 = 8 + 4 * 40 + 4 * 3;
    struct Case {
        const char* what;
        std::string file;
        long offset;
        float value;
        std::string named;  // the start of the refusal's line
        std::string value_; // what follows the file's name in it
        bool network;       // dnn_join reads it
    };
    const float denormal = 1e-40f;
    const Case cases[] = {
        {"weight nan", net, parameterOffset(net, 2, false, 5), NAN, "loadNNet: layer 2 Weight 5 of ", netName + " is nan", true},
        {"bias inf", net, parameterOffset(net, 3, true, 7), INFINITY, "loadNNet: layer 3 hBias 7 of ", netName + " is inf", true},
        // Finite, and once served: other or empty texts.
        {"weight 1e6", net, parameterOffset(net, 1, false, 11), 1e6f, "loadNNet: layer 1 Weight 11 of ",
         netName + " is 1e+06, beyond any trained network's (magnitude 16 at most)", true},
        // The trained networks stay within 4: 4-8 of 8 calls once came back as other texts.
        {"weight 100", net, parameterOffset(net, 2, false, 40), 100.0f, "loadNNet: layer 2 Weight 40 of ",
         netName + " is 100, beyond any trained network's", true},
        {"bias -17", net, parameterOffset(net, 1, true, 2), -17.0f, "loadNNet: layer 1 hBias 2 of ",
         netName + " is -17, beyond", true},
        {"bias -1e30", net, parameterOffset(net, 2, true, 3), -1e30f, "loadNNet: layer 2 hBias 3 of ",
         netName + " is -1e+30, beyond", true},
        {"prior nan", prior, 4 * 9, NAN, "loadPriorProb: prior of output 9 in ", priorName + " is nan", false},
        {"prior inf", prior, 4 * 9, INFINITY, "loadPriorProb: prior of output 9 in ", priorName + " is inf", false},
        {"prior zero", prior, 4 * 9, 0, "loadPriorProb: prior of output 9 in ", priorName + " is 0,", false},
        {"prior 1e-30", prior, 4 * 9, 1e-30f, "loadPriorProb: prior of output 9 in ", priorName + " is 1e-30", false},
        {"prior denormal", prior, 4 * 9, denormal, "loadPriorProb: prior of output 9 in ", priorName + " is 9.99995e-41", false},
        {"prior negative", prior, 4 * 9, -0.01f, "loadPriorProb: prior of output 9 in ", priorName + " is -0.01", false},
        {"prior sum", prior, 4 * 9, 0.5f, "loadPriorProb: the priors of ", priorName + " sum to 1.4", false},
        // Each entry still a share: once served, with a word added to most calls.
        {"prior scaled by 1e-6", prior, 4 * 38, readFloat(prior, 4 * 38) * 1e-6f, "loadPriorProb: the priors of ",
         priorName + " sum to " + priorSumWith(prior, 4 * 38, readFloat(prior, 4 * 38) * 1e-6f), false},
        {"divisor nan", norm, divisor3, NAN, "getMVFeatNormInfoExt: divisor 3 of ", normName + " is nan", false},
        {"divisor inf", norm, divisor3, INFINITY, "getMVFeatNormInfoExt: divisor 3 of ", normName + " is inf", false},
        {"divisor 1e30", norm, divisor3, 1e30f, "getMVFeatNormInfoExt: divisor 3 of ", normName + " is 1e+30", false},
        {"divisor zero", norm, divisor3, 0, "getMVFeatNormInfoExt: divisor 3 of ", normName + " is 0,", false},
        // A zeroed top byte leaves a divisor near 2 a denormal.
        {"divisor byte zeroed", norm, divisor3, denormal, "getMVFeatNormInfoExt: divisor 3 of ", normName + " is 9.99995e-41", false},
        {"mean 1e30", norm, mean3, 1e30f, "getMVFeatNormInfoExt: mean 3 of ", normName + " is 1e+30", false},
        {"mean -1e5", norm, mean3, -1e5f, "getMVFeatNormInfoExt: mean 3 of ", normName + " is -100000", false},
    };
    for (const Case& c : cases) {
        std::string original = readText(c.file);
        putFloat(c.file, c.offset, c.value);
        std::vector<std::pair<std::string, std::string>> tools = {{"dnn_forward", forward(model)}, {"stt_eval", eval()}};
        if (c.network)
            tools.push_back({"dnn_join", join()});
        for (const auto& [tool, command] : tools) {
            ToolRun r = run(command);
            EXPECT_NE(r.status, 0) << c.what << " through " << tool << ": " << r.out;
            std::string line = lineStarting(r.err, c.named);
            EXPECT_NE(line.find(c.value_), std::string::npos) << c.what << " through " << tool << ": " << r.err;
            // The server's log line, which stt_eval shows, names the fault as well.
            if (tool == "stt_eval")
                EXPECT_NE(lineStarting(r.err, "stt_eval: the model in ").find(c.named), std::string::npos)
                    << c.what << ": " << r.err;
            EXPECT_FALSE(fs::exists(path("joined.bin"))) << c.what << " through " << tool;
            if (tool == "dnn_forward")
                EXPECT_EQ(r.out, "") << c.what;
        }
        writeText(c.file, original);
    }
}

// A chunk of records of any size in an image: where its records start, their sizes and where it ends.
struct Chunk {
    long records, end;
    std::vector<int32_t> sizes;
};

Chunk chunkAt(const std::string& file, long at)
{
    std::ifstream in(file, std::ios::binary);
    Chunk c;
    int32_t count = readInt(in, at + 4);
    c.records = c.end = at + 8 + 4L * count;
    for (int32_t i = 0; i < count; i++) {
        c.sizes.push_back(readInt(in, at + 8 + 4L * i));
        c.end += c.sizes.back();
    }
    return c;
}

const long kImageHeader = 20;

// Byte offset of a transition lane of a phone model (from 1) in an acoustic model image: after
// the mixtures' chunk, a second header and the models' chunk, 64 bytes a model, its stay vector
// at 16 and its move vector at 32.
long transitionOffset(const std::string& sam, int model, bool stay, int lane)
{
    Chunk mixtures = chunkAt(sam, kImageHeader);
    Chunk models = chunkAt(sam, mixtures.end + kImageHeader);
    return models.records + 64L * (model - 1) + (stay ? 16 : 32) + 4L * lane;
}

long arcWeightOffset(const std::string& sfsm, int arc) { return chunkAt(sfsm, kImageHeader).records + 16L * arc; }

// The first arc that names a phone model.
int firstModelArc(const std::string& sfsm)
{
    std::ifstream in(sfsm, std::ios::binary);
    int arc = 0;
    while (readInt(in, arcWeightOffset(sfsm, arc) + 4) == 0)
        ++arc;
    return arc;
}

// The offset of the exit weight of the first state that has a record, and its number.
long exitWeightOffset(const std::string& sfsm, int* state)
{
    Chunk states = chunkAt(sfsm, chunkAt(sfsm, kImageHeader).end);
    long at = states.records;
    for (*state = 0; states.sizes[*state] == 0; ++*state)
        at += states.sizes[*state];
    return at;
}

TEST_F(ModelNotFinite, ImagesWhoseScoresNoNetworkHoldsAreRefusedNamingImageAndValue)
{
    const std::string sam = model + "/stt_images_dnn/stt_release.sam.bin";
    const std::string sfsm = model + "/stt_images_dnn/stt_release.sfsm.bin";
    int state = -1;
    const long exitAt = exitWeightOffset(sfsm, &state);
    const int modelArc = firstModelArc(sfsm);
    struct Case {
        const char* what;
        std::string file;
        long offset;
        std::string value;  // its bytes
        std::string named;
    };
    // Each once passed --check, and was served: other or empty texts.
    const Case cases[] = {
        {"a stay score of 1e6", sam, transitionOffset(sam, 2, true, 1), bytesOf(1e6f),
         "the acoustic model image \"" + sam + "\": phone model 2's stay score of lane 1 is 1e+06, no "
         "log-probability (finite, at most 0.0001)"},
        {"a move score of inf", sam, transitionOffset(sam, 5, false, 3), bytesOf(INFINITY),
         "phone model 5's move score of lane 3 is inf, no log-probability"},
        {"a move score of nan", sam, transitionOffset(sam, 1, false, 0), bytesOf(NAN),
         "phone model 1's move score of lane 0 is nan"},
        {"an arc weight of 1e30", sfsm, arcWeightOffset(sfsm, 3), bytesOf(1e30f),
         "the network \"" + sfsm + "\": arc 3 weighs 1e+30, beyond any network's weights (-1e+10 to 10000)"},
        // Above the largest word penalty dec_netbuild takes: 4-8 of 8 calls once came back as other texts.
        {"an arc weight of 1e5", sfsm, arcWeightOffset(sfsm, 3), bytesOf(1e5f), "arc 3 weighs 100000, beyond"},
        {"an arc weight of -inf", sfsm, arcWeightOffset(sfsm, 7), bytesOf(-INFINITY), "arc 7 weighs -inf"},
        {"an exit weight of 1e6", sfsm, exitAt, bytesOf(1e6f),
         "state " + std::to_string(state) + "'s exit weight is 1e+06, beyond any network's weights"},
        // Read as 0 by the search: a model arc once served as an epsilon arc.
        {"a model id of 65536", sfsm, arcWeightOffset(sfsm, modelArc) + 4, bytesOf(int32_t{65536}),
         "arc " + std::to_string(modelArc) + " names phone model 65536, beyond the ids a network names (0 to 65535)"},
        // Once refused only as "Fail to create STokenSearch", naming neither file nor arc.
        {"a model id beyond the model's phones", sfsm, arcWeightOffset(sfsm, modelArc) + 4, bytesOf(int32_t{200}),
         "the network \"" + sfsm + "\": arc " + std::to_string(modelArc) + " names phone model 200, beyond the phone "
         "models of the acoustic model image \"" + sam + "\" (1 to "},
    };
    // The undamaged copy loads.
    ToolRun good = run(std::string(STT_EVAL) + " --model " + model + " --check");
    ASSERT_EQ(good.status, 0) << good.err;
    for (const Case& c : cases) {
        std::string original = readText(c.file);
        putBytes(c.file, c.offset, c.value);
        for (const std::string& command : {eval(), std::string(STT_EVAL) + " --model " + model + " --check"}) {
            ToolRun r = run(command);
            EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
            EXPECT_EQ(r.errLines(), 1) << c.what << ": " << r.err;
            EXPECT_NE(lineStarting(r.err, "stt_eval: the model in ").find(c.named), std::string::npos)
                << c.what << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.what;
        }
        writeText(c.file, original);
    }
}

}  // namespace
