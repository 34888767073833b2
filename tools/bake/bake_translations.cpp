// Build step: turns each translation table (a flat JSON object key -> text)
// into the form the tool reads at start, so the start parses no JSON.
// Usage: bake_translations <output folder> <table.json>...
// Output "<folder>/<name>.tr": for each text member, the key's and then the
// text's UTF-8 length as a little-endian uint32 followed by its bytes.
// Members that are not text are left out, as the tool ignores them; a file
// that is not a JSON object fails the build.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
void appendText(std::string& out, const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out += text;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bake_translations <output folder> <table.json>...\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path source(argv[i]);
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "bake_translations: cannot read %s\n", source.string().c_str());
            return 1;
        }
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Ordered, so the baked file keeps the table's order and is the same on every build.
        const auto doc = nlohmann::ordered_json::parse(data, nullptr, false);
        if (!doc.is_object()) {
            std::fprintf(stderr, "bake_translations: %s is not a JSON object\n", source.string().c_str());
            return 1;
        }
        std::string out;
        for (const auto& [key, value] : doc.items()) {
            if (!value.is_string()) continue;
            appendText(out, key);
            appendText(out, value.get_ref<const std::string&>());
        }
        const std::filesystem::path target = folder / (source.stem().string() + ".tr");
        const std::filesystem::path part = target.string() + ".part";
        {
            std::ofstream f(part, std::ios::binary | std::ios::trunc);
            f.write(out.data(), static_cast<std::streamsize>(out.size()));
            if (!f) {
                std::fprintf(stderr, "bake_translations: cannot write %s\n", part.string().c_str());
                return 1;
            }
        }
        std::filesystem::rename(part, target, ec);
        if (ec) {
            std::fprintf(stderr, "bake_translations: cannot write %s\n", target.string().c_str());
            return 1;
        }
    }
    return 0;
}
