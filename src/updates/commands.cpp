#include "updates/commands.hpp"

#include <chrono>
#include <fstream>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/blocking.hpp"
#include "updates/fetch.hpp"
#include "updates/verify.hpp"

namespace parvel::updates {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Call;
using bridge::Result;

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

using FileBytes = std::vector<std::uint8_t>;

// Downloads are written in pieces of this size, not per chunk.
constexpr std::size_t write_piece = std::size_t{1} << 20;

asio::awaitable<Found> find(const Deps& deps) {
    auto current = SemVer::parse(deps.current_version);
    if (!current) {
        co_return std::unexpected("this program's version " + deps.current_version +
                                  " is not a semantic version");
    }
    auto search = EndpointSearch::begin(deps.settings.endpoints, *current, deps.platform);
    if (!search) {
        co_return std::unexpected(std::move(search.error()));
    }
    while (const std::string* url = search->next()) {
        // Named before it is awaited (the GCC 12 note in runtime/blocking.hpp).
        auto fetching = fetch_description(*deps.client, *url);
        search->take(co_await std::move(fetching));
    }
    co_return search->outcome();
}

std::string file_error(std::string_view what, const fs::path& path) {
    return "the update could not be " + std::string(what) + ": " + path.string();
}

// A folder only this user can enter, for the download and the installer made of it.
std::expected<fs::path, std::string> make_folder() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        return std::unexpected("no folder for temporary files: " + ec.message());
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "parvel-update-%08x", random());
        const fs::path folder = base / name;
        if (fs::create_directory(folder, ec)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            if (ec) {
                fs::remove(folder, ec);
                return std::unexpected("the update folder could not be made private: " +
                                       ec.message());
            }
            return folder;
        }
        if (ec) {
            return std::unexpected("the update folder could not be made: " + ec.message());
        }
    }
    return std::unexpected(std::string("the update folder could not be made: too many exist"));
}

std::expected<FileBytes, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected(file_error("read", path));
    }
    FileBytes bytes;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) {
        bytes.reserve(size);
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::unexpected(file_error("read", path));
    }
    return bytes;
}

// Writes the bytes, and closes the file after them when `last`.
std::expected<void, std::string> put(std::ofstream& out, const fs::path& path,
                                     std::span<const std::uint8_t> bytes, bool last) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (last) {
        out.close();
    }
    if (!out) {
        return std::unexpected(file_error("written", path));
    }
    return {};
}

std::expected<void, std::string> write_file(const fs::path& path,
                                            std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return put(out, path, bytes, true);
}

// The download's file: chunks gather in memory and go to the file a piece at a time, on the
// blocking pool.
struct DownloadFile {
    fs::path path;
    std::ofstream out;
    FileBytes pending;
};

asio::awaitable<std::expected<void, std::string>> flush(const Deps& deps, DownloadFile& file,
                                                        bool last) {
    auto work = [&file, last] {
        auto written = put(file.out, file.path, file.pending, last);
        file.pending.clear();
        return written;
    };
    co_return co_await on_blocking(deps.blocking, std::move(work));
}

// Downloads the installer into `file`, sending the progress to the page.
asio::awaitable<std::expected<void, std::string>>
fetch_installer(const Deps& deps, const Entry& entry, DownloadFile& file, std::uint32_t channel) {
    OnChunk on_chunk = [&deps, &file, channel](std::span<const std::uint8_t> chunk,
                                               std::uint64_t received,
                                               std::optional<std::uint64_t> total)
        -> asio::awaitable<std::expected<void, std::string>> {
        file.pending.insert(file.pending.end(), chunk.begin(), chunk.end());
        Json progress = Json::object();
        progress["received"] = received;
        progress["total"] = total ? Json(*total) : Json(nullptr);
        deps.shell.send_channel(channel, std::move(progress));
        if (file.pending.size() < write_piece) {
            co_return std::expected<void, std::string>{};
        }
        co_return co_await flush(deps, file, false);
    };
    auto downloaded = download(*deps.client, entry.url, std::move(on_chunk));
    if (auto got = co_await std::move(downloaded); !got) {
        co_return got;
    }
    co_return co_await flush(deps, file, true);
}

// The file as it is now, checked against the configured key and the offered version.
asio::awaitable<std::expected<FileBytes, std::string>>
read_verified(const Deps& deps, const fs::path& path, const Update& update) {
    auto work = [&deps, &path, &update]() -> std::expected<FileBytes, std::string> {
        auto bytes = read_file(path);
        if (!bytes) {
            return bytes;
        }
        if (auto verified = verify_update(*bytes, deps.settings.pubkey, update.entry.signature,
                                          update.version.to_string());
            !verified) {
            return std::unexpected(std::move(verified.error()));
        }
        return bytes;
    };
    co_return co_await on_blocking(deps.blocking, std::move(work));
}

// The installer file made of the verified download: renamed after its kind, or unpacked from
// its zip archive.
std::expected<InstallRequest, std::string> prepare(const Deps& deps, const fs::path& download,
                                                   const FileBytes& bytes) {
    auto recognised = recognise_installer(bytes, deps.platform.target);
    if (!recognised) {
        return std::unexpected(std::move(recognised.error()));
    }
    const fs::path file =
        download.parent_path() / ("update." + std::string(kind_name(recognised->kind)));
    if (recognised->unpacked) {
        if (auto written = write_file(file, *recognised->unpacked); !written) {
            return std::unexpected(std::move(written.error()));
        }
    } else {
        std::error_code ec;
        fs::rename(download, file, ec);
        if (ec) {
            return std::unexpected(file_error("renamed", download) + ": " + ec.message());
        }
    }
    return InstallRequest{.kind = recognised->kind,
                          .file = file,
                          .args = installer_args(recognised->kind, deps.settings.install_mode)};
}

asio::awaitable<Result> check(Deps deps) {
    if (!deps.configured) {
        co_return Json(nullptr);
    }
    auto found = co_await find(deps);
    if (!found) {
        co_return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        co_return Json(nullptr);
    }
    co_return offer_json(**found);
}

// What became of an install: an answer for the page, or an installed update or started
// installer, which may still need its folder.
struct Started {
    bool keeps_folder = false;
};
using Outcome = std::variant<Result, Started>;

asio::awaitable<Outcome> install_into(const Deps& deps, const Update& update,
                                      const fs::path& folder, std::uint32_t channel) {
    DownloadFile file{.path = folder / "download", .out = {}, .pending = {}};
    file.out.open(file.path, std::ios::binary | std::ios::trunc);
    if (!file.out) {
        co_return Result(std::unexpected(file_error("saved", file.path)));
    }
    auto fetched = fetch_installer(deps, update.entry, file, channel);
    if (auto got = co_await std::move(fetched); !got) {
        co_return Result(std::unexpected(std::move(got.error())));
    }
    auto checked = read_verified(deps, file.path, update);
    if (auto verified = co_await std::move(checked); !verified) {
        co_return Result(std::unexpected(std::move(verified.error())));
    }
    auto asked = deps.confirm_discard();
    const bool discard = co_await std::move(asked);
    if (!discard) {
        co_return Result(Json(false));
    }
    // Checked once more on the very bytes that become the installer.
    auto rechecked = read_verified(deps, file.path, update);
    auto bytes = co_await std::move(rechecked);
    if (!bytes) {
        co_return Result(std::unexpected(std::move(bytes.error())));
    }
    auto work = [&deps, &file, &bytes] { return prepare(deps, file.path, *bytes); };
    auto request = co_await on_blocking(deps.blocking, std::move(work));
    if (!request) {
        co_return Result(std::unexpected(std::move(request.error())));
    }
    // The installer runs from the main thread, as any program the user opens; one at a time.
    auto run = [](Deps d,
                  InstallRequest r) -> asio::awaitable<std::expected<Handover, std::string>> {
        if (*d.installer_started) {
            co_return std::unexpected(std::string("an update is already being installed"));
        }
        *d.installer_started = true;
        auto installing = d.installer->install(r, d.executor);
        auto installed = co_await std::move(installing);
        // A refused or failed installation leaves the application running, ready for another.
        *d.installer_started = installed.has_value();
        co_return installed;
    };
    auto running = run(deps, std::move(*request));
    auto installed = co_await on_main(deps.shell, std::move(running));
    if (!installed) {
        co_return Result(std::unexpected(std::move(installed.error())));
    }
    co_return Started{.keeps_folder = *installed == Handover::started};
}

asio::awaitable<Result> install(Deps deps, std::uint32_t channel) {
    if (!deps.configured) {
        co_return std::unexpected(std::string("updates are not configured"));
    }
    auto found = co_await find(deps);
    if (!found) {
        co_return std::unexpected(std::move(found.error()));
    }
    if (!*found) {
        co_return std::unexpected(std::string("no update"));
    }
    auto made = co_await on_blocking(deps.blocking, make_folder);
    if (!made) {
        co_return std::unexpected(std::move(made.error()));
    }
    const fs::path folder = *made;
    auto installing = install_into(deps, **found, folder, channel);
    Outcome outcome = co_await std::move(installing);
    auto* answer = std::get_if<Result>(&outcome);
    if (answer != nullptr || !std::get<Started>(outcome).keeps_folder) {
        auto remove = [folder]() -> std::expected<void, std::string> {
            std::error_code ec;
            fs::remove_all(folder, ec);
            return {};
        };
        (void)co_await on_blocking(deps.blocking, std::move(remove));
    }
    if (answer != nullptr) {
        co_return std::move(*answer);
    }
    // The update is installed, or its installer owns the folder now and the application makes
    // way for it. The page gets no answer: the wait below ends only with the program.
    deps.shell.exit(0);
    asio::steady_timer forever(deps.executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::use_awaitable);
    co_return std::unexpected(std::string("the application is ending"));
}

} // namespace

std::string user_agent(std::string_view version) {
    return "Parvel-Updater/" + std::string(version);
}

void register_commands(bridge::CommandTable& table, const Deps& deps) {
    table.add({.name = "update_check", .handler = bridge::AsyncHandler([deps](Call) {
                                           return asio::co_spawn(deps.executor, check(deps),
                                                                 asio::use_awaitable);
                                       })});
    table.add({.name = "update_install",
               .args = {ArgSpec::of("progress", ArgKind::channel)},
               .handler = bridge::AsyncHandler([deps](Call call) {
                   return asio::co_spawn(deps.executor,
                                         install(deps, call.args.channel("progress")),
                                         asio::use_awaitable);
               })});
}

} // namespace parvel::updates
