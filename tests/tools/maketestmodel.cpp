// Makes the speech model that the dictation tests load in place of the real one, which cannot be
// downloaded here: a file in whisper.cpp's ggml format named and sized exactly like the multilingual
// small model quantised as q5_1 (190,085,487 bytes), so that tallyway-dictation accepts it and the real
// library loads it and runs a real recognition over it.
//
//     tallyway-test-model <vocabulary model> <output file>
//
// The vocabulary model is upstream's test file for the small model: the real header, mel filters and
// vocabulary, but no tensors. This adds every tensor the loader expects, with the shapes and types of
// a q5_1 file: positional embeddings, the conv biases and every one-dimensional tensor as f32, the two
// conv weights as f16, every other weight as q5_1. The header's ftype is rewritten to q5_1 as upstream
// stores it. Since the loader reads tensors up to the end of the file, the size is reached by
// shortening long vocabulary texts (their count stays), never by padding.
//
// The weights are zero except for a few values that make the decoder write one fixed text whatever it
// hears: every layer adds nothing to its input, so the last layer norm sees a token's embedding plus
// its position's, and the logits are that against every token's embedding. Position p after the prompt
// carries the direction of the p-th word of kText, and each word's embedding points the same way, so
// the decoder writes the words in order and then the end of the text, after a handful of steps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kMagic = 0x67676d6c; // "ggml"
constexpr std::int64_t kModelBytes = 190085487;
// The q5_1 file type of the header, with the quantisation version (2) that upstream writes in it.
constexpr std::int32_t kFtypeQ5_1 = 9 + 2 * 1000;
// ggml's tensor type codes.
constexpr std::int32_t kTypeF32 = 0;
constexpr std::int32_t kTypeF16 = 1;
constexpr std::int32_t kTypeQ5_1 = 7;
// A q5_1 block: 32 weights as two f16 (scale, minimum), 4 bytes of fifth bits and 16 of nibbles.
constexpr std::int64_t kBlockWeights = 32;
constexpr std::int64_t kBlockBytes = 24;
constexpr std::uint16_t kHalfOne = 0x3C00;

// What the decoder writes, token by token, and where: the prompt is the start of the transcript,
// the language, the task and "no timestamps", so the first word comes at position 4.
const std::vector<std::string> kText = { " Budget", " review" };
constexpr int kPromptLength = 4;
// The end of the text in a multilingual vocabulary: the first token after the file's own 50,257.
constexpr std::int64_t kEndOfText = 50257;
// How far a position's direction outweighs the embedding of the token read there.
constexpr float kPositionWeight = 4.0f;
// Shortened vocabulary texts keep at least this many bytes, so none becomes one of the short texts
// the decoder looks up by name (a space, a dash, punctuation).
constexpr std::size_t kShortestShortened = 8;

struct Tensor
{
    std::string name;
    std::vector<std::int32_t> shape; // ne0 first
    std::int32_t type;

    std::int64_t elements() const
    {
        std::int64_t count = 1;
        for (const std::int32_t n : shape)
            count *= n;
        return count;
    }
    std::int64_t dataBytes() const
    {
        if (type == kTypeF32)
            return elements() * 4;
        if (type == kTypeF16)
            return elements() * 2;
        return elements() / kBlockWeights * kBlockBytes;
    }
    std::int64_t fileBytes() const
    {
        return 12 + 4 * std::int64_t(shape.size()) + std::int64_t(name.size()) + dataBytes();
    }
};

struct Header
{
    std::int32_t nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nTextCtx, nTextState, nTextHead, nTextLayer,
        nMels, ftype;
};

class Reader
{
public:
    explicit Reader(const std::vector<char> &bytes)
        : m_bytes(bytes)
    {
    }
    bool read(void *to, std::size_t count)
    {
        if (m_at + count > m_bytes.size())
            return false;
        std::memcpy(to, m_bytes.data() + m_at, count);
        m_at += count;
        return true;
    }
    std::size_t at() const { return m_at; }

private:
    const std::vector<char> &m_bytes;
    std::size_t m_at = 0;
};

std::vector<Tensor> tensorsOf(const Header &h)
{
    const std::int32_t s = h.nAudioState;
    std::vector<Tensor> tensors {
        { "encoder.positional_embedding", { s, h.nAudioCtx }, kTypeF32 },
        { "encoder.conv1.weight", { 3, h.nMels, s }, kTypeF16 },
        { "encoder.conv1.bias", { 1, s }, kTypeF32 },
        { "encoder.conv2.weight", { 3, s, s }, kTypeF16 },
        { "encoder.conv2.bias", { 1, s }, kTypeF32 },
        { "encoder.ln_post.weight", { s }, kTypeF32 },
        { "encoder.ln_post.bias", { s }, kTypeF32 },
    };
    const auto attention = [&](const std::string &prefix, std::int32_t state) {
        tensors.push_back({ prefix + "attn_ln.weight", { state }, kTypeF32 });
        tensors.push_back({ prefix + "attn_ln.bias", { state }, kTypeF32 });
        tensors.push_back({ prefix + "attn.query.weight", { state, state }, kTypeQ5_1 });
        tensors.push_back({ prefix + "attn.query.bias", { state }, kTypeF32 });
        tensors.push_back({ prefix + "attn.key.weight", { state, state }, kTypeQ5_1 });
        tensors.push_back({ prefix + "attn.value.weight", { state, state }, kTypeQ5_1 });
        tensors.push_back({ prefix + "attn.value.bias", { state }, kTypeF32 });
        tensors.push_back({ prefix + "attn.out.weight", { state, state }, kTypeQ5_1 });
        tensors.push_back({ prefix + "attn.out.bias", { state }, kTypeF32 });
    };
    const auto mlp = [&](const std::string &prefix, std::int32_t state) {
        tensors.push_back({ prefix + "mlp_ln.weight", { state }, kTypeF32 });
        tensors.push_back({ prefix + "mlp_ln.bias", { state }, kTypeF32 });
        tensors.push_back({ prefix + "mlp.0.weight", { state, 4 * state }, kTypeQ5_1 });
        tensors.push_back({ prefix + "mlp.0.bias", { 4 * state }, kTypeF32 });
        tensors.push_back({ prefix + "mlp.2.weight", { 4 * state, state }, kTypeQ5_1 });
        tensors.push_back({ prefix + "mlp.2.bias", { state }, kTypeF32 });
    };
    for (int i = 0; i < h.nAudioLayer; ++i) {
        const std::string prefix = "encoder.blocks." + std::to_string(i) + ".";
        mlp(prefix, s);
        attention(prefix, s);
    }
    const std::int32_t t = h.nTextState;
    tensors.push_back({ "decoder.positional_embedding", { t, h.nTextCtx }, kTypeF32 });
    tensors.push_back({ "decoder.token_embedding.weight", { t, h.nVocab }, kTypeQ5_1 });
    tensors.push_back({ "decoder.ln.weight", { t }, kTypeF32 });
    tensors.push_back({ "decoder.ln.bias", { t }, kTypeF32 });
    for (int i = 0; i < h.nTextLayer; ++i) {
        const std::string prefix = "decoder.blocks." + std::to_string(i) + ".";
        mlp(prefix, t);
        attention(prefix, t);
        attention(prefix + "cross_", t);
    }
    return tensors;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void putFloat(std::vector<char> &data, std::int64_t index, float value)
{
    std::memcpy(data.data() + index * 4, &value, 4);
}

// The tensor's bytes: zeros, layer-norm gains of one, and the few values that spell out kText.
std::vector<char> dataOf(const Tensor &tensor, const Header &h, const std::vector<std::int64_t> &textTokens)
{
    std::vector<char> data(std::size_t(tensor.dataBytes()), 0);
    if (tensor.type == kTypeF32 && tensor.shape.size() == 1 && endsWith(tensor.name, "ln.weight")) {
        for (std::int64_t i = 0; i < tensor.elements(); ++i)
            putFloat(data, i, 1.0f);
    } else if (tensor.type == kTypeF32 && endsWith(tensor.name, "ln_post.weight")) {
        for (std::int64_t i = 0; i < tensor.elements(); ++i)
            putFloat(data, i, 1.0f);
    } else if (tensor.name == "decoder.positional_embedding") {
        // The logits at position kPromptLength - 1 + k choose token k of the text: that position
        // carries direction k, outweighing the embedding of the token read there (token k - 1).
        for (std::size_t k = 0; k < textTokens.size(); ++k) {
            const std::int64_t position = kPromptLength - 1 + std::int64_t(k);
            putFloat(data, position * h.nTextState + std::int64_t(k), kPositionWeight);
        }
    } else if (tensor.name == "decoder.token_embedding.weight") {
        // Token k of the text (the end of text last) points in direction k: in the first block of its
        // row, a scale of one, a minimum of zero and the weight 1 at element k.
        const std::int64_t rowBytes = h.nTextState / kBlockWeights * kBlockBytes;
        for (std::size_t k = 0; k < textTokens.size(); ++k) {
            char *block = data.data() + textTokens[k] * rowBytes;
            std::memcpy(block, &kHalfOne, 2);
            block[8 + k] = 1; // the low nibble of element k; k < 16
        }
    }
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: tallyway-test-model <vocabulary model> <output file>\n";
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    const std::vector<char> source((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    Reader reader(source);

    std::uint32_t magic = 0;
    Header header {};
    std::int32_t nMel = 0, nFft = 0;
    if (!reader.read(&magic, 4) || magic != kMagic || !reader.read(&header, sizeof header) || !reader.read(&nMel, 4)
        || !reader.read(&nFft, 4)) {
        std::cerr << argv[1] << " is not a ggml speech model\n";
        return 1;
    }
    std::vector<char> filters(std::size_t(nMel) * std::size_t(nFft) * 4);
    std::int32_t nTokens = 0;
    if (!reader.read(filters.data(), filters.size()) || !reader.read(&nTokens, 4) || nTokens <= 0) {
        std::cerr << argv[1] << " has no vocabulary\n";
        return 1;
    }
    std::vector<std::string> tokens(static_cast<std::size_t>(nTokens));
    for (std::string &token : tokens) {
        std::uint32_t length = 0;
        if (!reader.read(&length, 4))
            return 1;
        token.resize(length);
        if (length > 0 && !reader.read(token.data(), length))
            return 1;
    }
    if (reader.at() != source.size()) {
        std::cerr << argv[1] << " holds more than a vocabulary\n";
        return 1;
    }

    std::vector<std::int64_t> textTokens;
    for (const std::string &word : kText) {
        std::int64_t id = -1;
        for (std::size_t i = 0; i < tokens.size() && id < 0; ++i) {
            if (tokens[i] == word)
                id = std::int64_t(i);
        }
        if (id < 0) {
            std::cerr << "the vocabulary lacks \"" << word << "\"\n";
            return 1;
        }
        textTokens.push_back(id);
    }
    textTokens.push_back(kEndOfText);

    header.ftype = kFtypeQ5_1;
    const std::vector<Tensor> tensors = tensorsOf(header);
    std::int64_t size = 4 + std::int64_t(sizeof header) + 8 + std::int64_t(filters.size()) + 4;
    for (const std::string &token : tokens)
        size += 4 + std::int64_t(token.size());
    for (const Tensor &tensor : tensors)
        size += tensor.fileBytes();
    if (size < kModelBytes) {
        std::cerr << "the model would be " << kModelBytes - size << " bytes short\n";
        return 1;
    }
    // Shorten the longest texts one byte at a time, the text's own words excepted.
    std::priority_queue<std::pair<std::size_t, std::size_t>> longest; // (length, index)
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (std::find(textTokens.begin(), textTokens.end(), std::int64_t(i)) == textTokens.end())
            longest.push({ tokens[i].size(), i });
    }
    for (std::int64_t excess = size - kModelBytes; excess > 0; --excess) {
        const std::size_t index = longest.top().second;
        longest.pop();
        if (tokens[index].size() <= kShortestShortened) {
            std::cerr << "the vocabulary cannot be shortened enough\n";
            return 1;
        }
        tokens[index].pop_back();
        longest.push({ tokens[index].size(), index });
    }

    // Written beside the target and renamed over it, so that a reader never sees half a model.
    const std::string target = argv[2];
    const std::string partial = target + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    const auto put = [&out](const void *bytes, std::size_t count) {
        out.write(static_cast<const char *>(bytes), std::streamsize(count));
    };
    put(&magic, 4);
    put(&header, sizeof header);
    put(&nMel, 4);
    put(&nFft, 4);
    put(filters.data(), filters.size());
    put(&nTokens, 4);
    for (const std::string &token : tokens) {
        const auto length = std::uint32_t(token.size());
        put(&length, 4);
        put(token.data(), token.size());
    }
    for (const Tensor &tensor : tensors) {
        const auto dims = std::int32_t(tensor.shape.size());
        const auto nameLength = std::int32_t(tensor.name.size());
        put(&dims, 4);
        put(&nameLength, 4);
        put(&tensor.type, 4);
        put(tensor.shape.data(), tensor.shape.size() * 4);
        put(tensor.name.data(), tensor.name.size());
        const std::vector<char> data = dataOf(tensor, header, textTokens);
        put(data.data(), data.size());
    }
    out.close();
    if (!out || std::rename(partial.c_str(), target.c_str()) != 0) {
        std::cerr << "cannot write " << target << "\n";
        std::remove(partial.c_str());
        return 1;
    }
    std::ifstream written(target, std::ios::binary | std::ios::ate);
    if (std::int64_t(written.tellg()) != kModelBytes) {
        std::cerr << target << " has not the model's size\n";
        return 1;
    }
    return 0;
}
