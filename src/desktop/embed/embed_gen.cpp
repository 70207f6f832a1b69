// Build-time tool: compresses files with Brotli into one blob and writes a C++
// source that embeds the blob and lists each file's path, type, sizes and
// SHA-256, plus the hashes of the module scripts in page order.
//
//   quillo_embed_gen NAME ROOT OUT_CPP OUT_BIN FILE...
//
// NAME is the accessor to define (frontend_files, config_files). Paths are
// keyed relative to ROOT with a leading '/'.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/embed/assets.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_if_changed(const fs::path& p, const std::string& text) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (read_all(p) == text) return;
  }
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string mime_of(const fs::path& p) {
  static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                           {".js", "text/javascript; charset=utf-8"},
                                                           {".mjs", "text/javascript; charset=utf-8"},
                                                           {".css", "text/css; charset=utf-8"},
                                                           {".json", "application/json"},
                                                           {".svg", "image/svg+xml"},
                                                           {".png", "image/png"},
                                                           {".webp", "image/webp"},
                                                           {".jpg", "image/jpeg"},
                                                           {".jpeg", "image/jpeg"},
                                                           {".gif", "image/gif"},
                                                           {".ico", "image/x-icon"},
                                                           {".ttf", "font/ttf"},
                                                           {".woff", "font/woff"},
                                                           {".woff2", "font/woff2"},
                                                           {".txt", "text/plain; charset=utf-8"},
                                                           {".wasm", "application/wasm"},
                                                           {".map", "application/json"}};
  auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t out_size = out.size();
  // Quality 9 keeps a rebuild of the large modules quick; 11 gains a few percent only.
  int quality = data.size() > (1u << 20) ? 9 : BROTLI_MAX_QUALITY;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(out_size);
  return out;
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

struct Entry {
  std::string path;
  std::string mime;
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::size_t size = 0;
  std::string sha256;
  std::string content;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: quillo_embed_gen NAME ROOT OUT_CPP OUT_BIN FILE...\n";
    return 2;
  }
  try {
    std::string name = argv[1];
    fs::path root = fs::absolute(argv[2]);
    fs::path out_cpp = argv[3];
    fs::path out_bin = fs::absolute(argv[4]);

    std::vector<Entry> entries;
    std::string blob;
    std::vector<std::string> args(argv + 5, argv + argc);
    std::sort(args.begin(), args.end());
    for (const auto& a : args) {
      fs::path file = fs::absolute(a);
      Entry e;
      // Appending (not "/" + a temporary) keeps GCC 12's -O3 restrict warning quiet.
      e.path = "/";
      e.path += fs::relative(file, root).generic_string();
      e.mime = mime_of(file);
      e.content = read_all(file);
      std::string packed = compress(e.content);
      e.offset = blob.size();
      e.compressed_size = packed.size();
      e.size = e.content.size();
      e.sha256 = quillo::desktop::sha256_base64(e.content);
      blob += packed;
      entries.push_back(std::move(e));
    }

    // Module scripts in the order the pages name them: the main page first.
    std::vector<std::string> scripts;
    for (const char* page : {"/index.html", "/popover.html"}) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == page; });
      if (it == entries.end()) continue;
      std::vector<std::pair<std::size_t, std::string>> found;
      for (const auto& e : entries) {
        if (!e.path.ends_with(".js")) continue;
        std::string name_only = e.path.substr(1);  // "assets/x.js"
        auto pos = it->content.find(name_only);
        if (pos != std::string::npos) found.emplace_back(pos, e.path);
      }
      std::sort(found.begin(), found.end());
      for (auto& [pos, path] : found) {
        if (std::find(scripts.begin(), scripts.end(), path) == scripts.end()) scripts.push_back(path);
      }
    }
    for (const auto& e : entries) {
      if (e.path.ends_with(".js") && std::find(scripts.begin(), scripts.end(), e.path) == scripts.end())
        scripts.push_back(e.path);
    }

    {
      std::string previous;
      std::error_code ec;
      if (fs::exists(out_bin, ec)) previous = read_all(out_bin);
      if (previous != blob) {
        std::ofstream out(out_bin, std::ios::binary | std::ios::trunc);
        out << blob;
        if (!out) throw std::runtime_error("cannot write " + out_bin.string());
      }
    }

    std::string sym = "quillo_embedded_";
    sym += name;
    sym += "_blob";
    std::ostringstream cpp;
    cpp << "// Generated by quillo_embed_gen; do not edit.\n"
        << "#include \"desktop/embed/assets.h\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.globl " << sym << "\\n.hidden " << sym << "\\n"
        << sym << ":\\n.incbin \\\"" << escape(escape(out_bin.string()))
        << "\\\"\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t " << sym << "[];\n\n"
        << "namespace quillo::desktop {\nnamespace {\n"
        << "const EmbeddedFile kFiles[] = {\n";
    for (const auto& e : entries) {
      cpp << "  {\"" << escape(e.path) << "\", \"" << e.mime << "\", {" << sym << " + " << e.offset << ", "
          << e.compressed_size << "}, " << e.size << ", \"" << e.sha256 << "\"},\n";
    }
    if (entries.empty()) cpp << "  {\"\", \"\", {}, 0, \"\"},\n";
    cpp << "};\n}  // namespace\n\n"
        << "const EmbeddedFiles& " << name << "() {\n"
        << "  static const EmbeddedFiles files(std::span<const EmbeddedFile>(kFiles, " << entries.size()
        << "), {\n";
    for (const auto& path : scripts) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; });
      cpp << "    \"'sha256-" << it->sha256 << "'\",\n";
    }
    cpp << "  });\n  return files;\n}\n\n}  // namespace quillo::desktop\n";
    write_if_changed(out_cpp, cpp.str());
  } catch (const std::exception& e) {
    std::cerr << "quillo_embed_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
