// ditto: stands in for the macOS archiver on this platform, for the one use
// the program makes of it:
//
//   ditto -c -k --sequesterRsrc --keepParent SRC DST
//
// writes the folder SRC, under its own name as the top folder, into the zip
// file DST (replaced when it exists). Sub-folders, empty ones included, and
// hidden files are kept; symbolic links are stored as links, never followed.
// Exit status: 0 written, 1 the archive could not be written, 2 any other
// command line (with the usage on standard error); -h and --help print the
// usage on standard output with status 0.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string parentOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string trimmedSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool copyData(archive* disk, archive* zip)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(disk, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return true;
        if (r != ARCHIVE_OK)
            return false;
        if (archive_write_data(zip, block, size) < 0)
            return false;
    }
}

int archiveFolder(const std::string& source, const std::string& target)
{
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    if (archive_write_open_filename(zip, target.c_str()) != ARCHIVE_OK) {
        std::fprintf(stderr, "ditto: %s\n", archive_error_string(zip));
        archive_write_free(zip);
        return 1;
    }
    archive* disk = archive_read_disk_new();
    archive_read_disk_set_symlink_physical(disk);
    archive_read_disk_set_standard_lookup(disk);
    bool ok = archive_read_disk_open(disk, source.c_str()) == ARCHIVE_OK;
    if (!ok)
        std::fprintf(stderr, "ditto: %s\n", archive_error_string(disk));
    // Entries are named relative to SRC's parent, so SRC is the top folder.
    const std::string strip = parentOf(source) == "/" ? "/" : parentOf(source) + "/";
    while (ok) {
        archive_entry* entry = archive_entry_new();
        const int r = archive_read_next_header2(disk, entry);
        if (r == ARCHIVE_EOF) {
            archive_entry_free(entry);
            break;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            std::fprintf(stderr, "ditto: %s\n", archive_error_string(disk));
            archive_entry_free(entry);
            ok = false;
            break;
        }
        archive_read_disk_descend(disk);
        std::string name = archive_entry_pathname(entry);
        if (name.compare(0, strip.size(), strip) == 0)
            name.erase(0, strip.size());
        archive_entry_copy_pathname(entry, name.c_str());
        if (archive_write_header(zip, entry) != ARCHIVE_OK) {
            std::fprintf(stderr, "ditto: %s: %s\n", name.c_str(), archive_error_string(zip));
            ok = false;
        } else if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
            ok = copyData(disk, zip);
            if (!ok)
                std::fprintf(stderr, "ditto: cannot read %s\n", name.c_str());
        }
        archive_entry_free(entry);
    }
    archive_read_close(disk);
    archive_read_free(disk);
    if (archive_write_close(zip) != ARCHIVE_OK)
        ok = false;
    archive_write_free(zip);
    if (!ok)
        ::unlink(target.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: ditto -c -k --sequesterRsrc --keepParent SRC DST\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    static const char* const kOptions[] = {"-c", "-k", "--sequesterRsrc", "--keepParent"};
    bool usage = argc != 7;
    for (int i = 0; !usage && i < 4; ++i)
        usage = std::strcmp(argv[i + 1], kOptions[i]) != 0;
    if (usage || !*argv[5] || !*argv[6]) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string source = trimmedSlashes(argv[5]);
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "ditto: %s is not a folder\n", source.c_str());
        return 1;
    }
    return archiveFolder(source, argv[6]);
}
