#include "download_files.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base64.hpp"
#include "downloads.hpp"

namespace vexlo::download_files {

struct Store::File {
    std::mutex mutex;
    std::string path;
    std::string name;
    std::fstream stream;
    std::uint64_t size = 0;
};

namespace {

std::string reason() { return std::generic_category().message(errno); }

// A non-negative whole number member that fits a file offset; false otherwise.
bool offset_member(const bridge::Json& args, const char* name, std::uint64_t& value) {
    const auto found = args.find(name);
    if (found == args.end()) return false;
    if (found->is_number_unsigned()) {
        value = found->get<std::uint64_t>();
    } else if (found->is_number_integer()) {
        const std::int64_t v = found->get<std::int64_t>();
        if (v < 0) return false;
        value = static_cast<std::uint64_t>(v);
    } else if (found->is_number_float()) {
        // JavaScript numbers arrive as floats when the page computed them.
        const double d = found->get<double>();
        if (!(d >= 0 && d <= 9007199254740991.0) || d != static_cast<double>(static_cast<std::uint64_t>(d)))
            return false;
        value = static_cast<std::uint64_t>(d);
    } else {
        return false;
    }
    return value <= 9007199254740991ULL;
}

void remove_quietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

Store::Store(std::function<std::string()> folder) : folder_(std::move(folder)) {}

Store::~Store() {
    for (auto& [id, file] : files_) {
        file->stream.close();
        remove_quietly(file->path);
    }
}

std::shared_ptr<Store::File> Store::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(id);
    return found == files_.end() ? nullptr : found->second;
}

std::shared_ptr<Store::File> Store::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(id);
    if (found == files_.end()) return nullptr;
    auto file = std::move(found->second);
    files_.erase(found);
    return file;
}

bridge::Reply Store::open(const bridge::Json& args) {
    bridge::Args in{"download_open", args};
    const std::string suggested = in.text("name");
    if (!in.ok()) return bridge::failure(in.error());

    const std::string folder = folder_();
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const downloads::Reservation place = downloads::reserve(folder, downloads::safe_name(suggested));
    if (place.path.empty())
        return bridge::failure("Die Datei konnte im Downloads-Ordner nicht angelegt werden (" + place.error + "): " + folder);
    const std::string& path = place.path;

    auto file = std::make_shared<File>();
    file->path = path;
    file->name = std::filesystem::path(path).filename().string();
    file->stream.open(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file->stream.is_open()) {
        const std::string why = reason();
        remove_quietly(path);
        return bridge::failure("Die Datei „" + file->name + "“ lässt sich nicht öffnen (" + why + ")");
    }
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = std::to_string(++next_id_);
        files_.emplace(id, file);
    }
    return bridge::success(bridge::Json{{"id", id}, {"name", file->name}});
}

bridge::Reply Store::write(const bridge::Json& args) {
    bridge::Args in{"download_write", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    std::uint64_t at = 0;
    if (!offset_member(args, "at", at)) return bridge::failure("download_write: das Feld \"at\" muss eine Byte-Position sein");
    const auto data = args.find("data");
    if (data == args.end() || !data->is_string())
        return bridge::failure("download_write: das Feld \"data\" muss ein Base64-Text sein");
    const std::string& text = data->get_ref<const std::string&>();
    if (text.size() / 4 * 3 > max_piece)
        return bridge::failure("download_write: ein Stück darf höchstens " + std::to_string(max_piece) + " Bytes haben");
    std::string bytes;
    if (!base64_decode(text, bytes)) return bridge::failure("download_write: \"data\" ist kein gültiger Base64-Text");

    const auto file = find(id);
    if (!file) return bridge::failure("download_write: keine offene Datei mit dieser Kennung");
    std::lock_guard lock(file->mutex);
    file->stream.seekp(static_cast<std::streamoff>(at));
    file->stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file->stream) {
        const std::string why = reason();
        file->stream.clear();
        return bridge::failure("Die Datei „" + file->name + "“ konnte nicht geschrieben werden (" + why + ")");
    }
    file->size = std::max<std::uint64_t>(file->size, at + bytes.size());
    return bridge::success();
}

bridge::Reply Store::close(const bridge::Json& args) {
    bridge::Args in{"download_close", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    const auto file = take(id);
    if (!file) return bridge::failure("download_close: keine offene Datei mit dieser Kennung");
    std::lock_guard lock(file->mutex);
    file->stream.close();
    if (file->stream.fail()) {
        const std::string why = reason();
        remove_quietly(file->path);
        return bridge::failure("Die Datei „" + file->name + "“ konnte nicht fertig geschrieben werden (" + why + ")");
    }
    return bridge::success(bridge::Json{{"name", file->name}, {"size", file->size}});
}

bridge::Reply Store::abort(const bridge::Json& args) {
    bridge::Args in{"download_abort", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    // Aborting what is no longer open is not an error: the file is gone either way.
    if (const auto file = take(id)) {
        std::lock_guard lock(file->mutex);
        file->stream.close();
        remove_quietly(file->path);
    }
    return bridge::success();
}

void install(bridge::Bridge& bridge, std::function<std::string()> folder) {
    auto store = std::make_shared<Store>(std::move(folder));
    bridge.add_blocking("download_open", [store](const bridge::Json& args) { return store->open(args); });
    bridge.add_blocking("download_write", [store](const bridge::Json& args) { return store->write(args); });
    bridge.add_blocking("download_close", [store](const bridge::Json& args) { return store->close(args); });
    bridge.add_blocking("download_abort", [store](const bridge::Json& args) { return store->abort(args); });
}

}  // namespace vexlo::download_files
