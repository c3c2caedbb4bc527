/*
 * Writes, lists, reads and edits zip archives through libzip, opening and closing the archive
 * within one call. Changes are only queued by putMember or zip_delete and reach the disk in
 * closeArchive; an archive discarded on an error leaves the file as it was. The reading functions
 * also end with zip_discard, since they have nothing to save.
 */
#include "tests/support/zip_package.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace terv::testsupport {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, zip_t* archive = nullptr) {
    // The text belongs to the archive, so it is copied here, before the callers discard the
    // archive.
    std::string detail = archive ? std::string(": ") + zip_strerror(archive) : std::string();
    throw std::runtime_error(what + " " + path.string() + detail);
}

zip_t* openArchive(const std::filesystem::path& path, int flags) {
    int error = 0;
    // libzip takes UTF-8 names on every system; path::c_str() is UTF-16 on Windows.
    const std::u8string name = path.u8string();
    zip_t* archive = zip_open(reinterpret_cast<const char*>(name.c_str()), flags, &error);
    if (!archive) {
        // With no archive to ask for its error text, the bare code goes through a temporary error
        // object, which owns the text until zip_error_fini.
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string message = "cannot open zip " + path.string() + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error(message);
    }
    return archive;
}

// libzip takes the buffer at close time, so it must own a copy. An empty member has no buffer:
// libzip would not free one of no length.
void putMember(zip_t* archive, const std::filesystem::path& path, const ZipMember& member) {
    void* copy = member.data.empty() ? nullptr : std::malloc(member.data.size());
    if (!member.data.empty() && !copy) fail("out of memory writing", path);
    if (copy) std::memcpy(copy, member.data.data(), member.data.size());
    zip_source_t* source = zip_source_buffer(archive, copy, member.data.size(), copy ? 1 : 0);
    if (!source) {
        std::free(copy);
        fail("cannot buffer a member of", path, archive);
    }
    // Overwriting lets replaceZipMember reuse this function, and makes the last of two members
    // with the same name win.
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source that was not added still belongs to the caller; freeing it also frees the copy
        // it owns.
        zip_source_free(source);
        fail("cannot add " + member.name + " to", path, archive);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), member.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
}

void closeArchive(zip_t* archive, const std::filesystem::path& path) {
    if (zip_close(archive) != 0) {
        std::string message = "cannot write zip " + path.string() + ": " + zip_strerror(archive);
        // A failed zip_close leaves the archive open, so it is released here, after its error text
        // has been copied.
        zip_discard(archive);
        throw std::runtime_error(message);
    }
}

}  // namespace

// With an empty list no archive is written, because libzip does not keep a file without members.
void writeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
    zip_t* archive = openArchive(path, ZIP_CREATE | ZIP_TRUNCATE);
    try {
        for (const auto& member : members) putMember(archive, path, member);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    // Kept outside the try block: closeArchive discards the archive itself on failure, and the
    // handler would do so a second time.
    closeArchive(archive, path);
}

std::vector<std::string> zipMemberNames(const std::filesystem::path& path) {
    zip_t* archive = openArchive(path, ZIP_RDONLY);
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    return names;
}

std::string readZipMember(const std::filesystem::path& path, const std::string& name) {
    zip_t* archive = openArchive(path, ZIP_RDONLY);
    zip_stat_t st;
    zip_file_t* file = nullptr;
    // The member is opened only once its size is known; either failure is reported as a missing
    // member.
    if (zip_stat(archive, name.c_str(), 0, &st) != 0 || !(file = zip_fopen(archive, name.c_str(), 0))) {
        zip_discard(archive);
        throw std::runtime_error("no member " + name + " in " + path.string());
    }
    // st.size is the uncompressed size, so a single read can take the whole member.
    std::string data(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    zip_discard(archive);
    // Catches both a short read and the -1 of an error, after the handles are released.
    if (got != static_cast<zip_int64_t>(data.size())) throw std::runtime_error("cannot read " + name + " in " + path.string());
    return data;
}

void replaceZipMember(const std::filesystem::path& path, const std::string& name, const std::string& data) {
    // Without ZIP_CREATE a missing archive is an error, while a missing member is simply added.
    zip_t* archive = openArchive(path, 0);
    try {
        putMember(archive, path, ZipMember{name, data});
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    closeArchive(archive, path);
}

void patchZipMember(const std::filesystem::path& path, const std::string& name,
                    const std::function<std::string(std::string)>& edit) {
    // The read finishes and closes the archive before it is opened for writing; a missing member
    // throws before edit is called.
    replaceZipMember(path, name, edit(readZipMember(path, name)));
}

void removeZipMember(const std::filesystem::path& path, const std::string& name) {
    zip_t* archive = openArchive(path, 0);
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    // The index is tested first, so that -1 for an unknown name is never cast to a huge unsigned
    // one.
    if (index < 0 || zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) {
        zip_discard(archive);
        throw std::runtime_error("no member " + name + " in " + path.string());
    }
    closeArchive(archive, path);
}

}  // namespace terv::testsupport
