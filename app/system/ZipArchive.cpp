/*
 * Builds a zip through libzip into a growable memory source, then reads that source back as bytes.
 * Entries are registered first and compressed when the archive closes, so the caller's texts must
 * stay unchanged until then. The extra reference on the buffer keeps it readable after the close
 * and must be released on every later path.
 */
#include "app/system/ZipArchive.h"

#include <zip.h>

#include <sys/stat.h>

namespace divezuz {

std::expected<Bytes, std::string> ZipArchive::make(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    auto failed = [&](zip_error_t* e) {
        std::string text = zip_error_strerror(e);
        zip_error_fini(&error);
        return std::unexpected("The archive can’t be made: " + text);
    };
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return failed(&error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        return failed(&error);
    }
    // The buffer outlives the archive: its bytes are read after the archive is closed.
    zip_source_keep(buffer);
    for (const auto& entry : entries) {
        // The archive takes the bytes only at close, so they stay where they are until then.
        zip_source_t* data = zip_source_buffer(archive, entry.text.data(), entry.text.size(), 0);
        // A successful add hands the data source to the archive; after a failed one it is still
        // ours to free.
        zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            // Copied before zip_discard() frees the archive that owns the message.
            std::string text = zip_strerror(archive);
            zip_discard(archive);
            zip_source_free(buffer);
            return std::unexpected("The archive can’t be made: " + text);
        }
        auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 9);
        // The upper 16 bits hold the Unix mode: a regular file with 0600 is 0x8180, stored as
        // 0x81800000.
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600u) << 16);
    }
    if (zip_close(archive) != 0) {
        std::string text = zip_strerror(archive);
        zip_discard(archive);
        zip_source_free(buffer);
        return std::unexpected("The archive can’t be made: " + text);
    }
    Bytes bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        zip_int64_t read = bytes.empty() ? 0 : zip_source_read(buffer, bytes.data(), bytes.size());
        zip_source_close(buffer);
        // A short or failed read clears the bytes, so a truncated archive is reported as an error
        // below and not returned.
        if (read != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    if (bytes.empty()) return std::unexpected(std::string("The archive can’t be made: it came out empty"));
    return bytes;
}

} // namespace divezuz
