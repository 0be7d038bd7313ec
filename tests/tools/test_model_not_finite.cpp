// A model whose weights, biases, prior or normalisation hold NaN or infinity is refused by every
// tool that loads it: dnn_forward, dnn_join and stt_eval (through the server's recogniser pool,
// which then loads no master) fail with a line naming the file, the layer or part and the index.
#include "ToolRun.h"

#include <cmath>
#include <cstdint>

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

void putFloat(const std::string& file, long offset, float value)
{
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(&value), sizeof value);
}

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
    struct Case {
        const char* what;
        std::string file;
        long offset;
        std::string named;  // the start of the refusal's line; the file and the value follow
        bool network;       // dnn_join reads it
    };
    const Case cases[] = {
        {"weight", net, parameterOffset(net, 2, false, 5), "loadNNet: layer 2 Weight 5 of ", true},
        {"bias", net, parameterOffset(net, 3, true, 7), "loadNNet: layer 3 hBias 7 of ", true},
        {"prior", prior, 4 * 9, "loadPriorProb: prior of output 9 in ", false},
        // The normalisation holds 40 means, then 40 divisors.
        {"normalisation", norm, 8 + 4 * 40 + 4 * 3, "getMVFeatNormInfoExt: divisor 3 of ", false},
    };
    const struct {
        float value;
        const char* shown;
    } values[] = {{NAN, "nan"}, {INFINITY, "inf"}};
    for (const Case& c : cases) {
        std::string original = readText(c.file);
        for (const auto& v : values) {
            std::string what = std::string(c.what) + " " + v.shown;
            putFloat(c.file, c.offset, v.value);
            std::vector<std::pair<std::string, std::string>> tools = {{"dnn_forward", forward(model)},
                                                                      {"stt_eval", eval()}};
            if (c.network)
                tools.push_back({"dnn_join", join()});
            for (const auto& [tool, command] : tools) {
                ToolRun r = run(command);
                EXPECT_NE(r.status, 0) << what << " through " << tool << ": " << r.out;
                std::string line = lineStarting(r.err, c.named);
                EXPECT_NE(line, "") << what << " through " << tool << ": " << r.err;
                std::string tail = fs::path(c.file).filename().string() + " is " + v.shown;
                EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                    << what << " through " << tool << ": " << line;
                EXPECT_FALSE(fs::exists(path("joined.bin"))) << what << " through " << tool;
                if (tool == "dnn_forward")
                    EXPECT_EQ(r.out, "") << what;
            }
            writeText(c.file, original);
        }
    }
}

}  // namespace
