#pragma once
/// The JSON forms of the library documents: studio profiles and their export envelope, library
/// entries and indexes, scene-collection bundle manifests and the older single-file settings.

#include "VavirAzozuzOda/documents/DocumentDamage.h"
#include "VavirAzozuzOda/documents/LibraryEntry.h"
#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/documents/ProfileLibrary.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "VavirAzozuzOda/documents/StudioProfile.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>
#include <string_view>

namespace divezuz {

/// All seven members, always. Lenient: each member that is missing or unreadable takes its default on
/// its own (a missing id a fresh random one) and unreadable destinations are skipped. Fails only for a
/// value that is not an object.
std::expected<StudioProfile, JsonError> decodeStudioProfile(const Json& value);
Json toJson(const StudioProfile& profile);

/// All three members must be there with their types; the profile inside reads leniently.
std::expected<ProfileEnvelope, JsonError> decodeProfileEnvelope(const Json& value);
Json toJson(const ProfileEnvelope& envelope);

/// Without a readable "id" the entry cannot be used; a missing name reads as "Untitled", a missing
/// date as the reference date.
std::expected<LibraryEntry, JsonError> decodeLibraryEntry(const Json& value);
Json toJson(const LibraryEntry& entry);

/// Any JSON object reads; anything else is not an index. `listKey` picks the list's member, see
/// `LibraryIndexFile::listMember`; the version written is always this program's, 1.
std::expected<LibraryIndexFile, JsonError> decodeLibraryIndexFile(const Json& value,
                                                                  std::string_view listKey);
Json toJson(const LibraryIndexFile& index, std::string_view listKey);

/// A damage report kept beside a library until it has been told. Lenient per member; only a value that is
/// not an object fails. `earlierRun` is not part of it: every report read back is an earlier run's.
std::expected<DocumentDamage, JsonError> decodeDocumentDamage(const Json& value);
Json toJson(const DocumentDamage& damage);

/// Fails only without a "collection" object.
std::expected<SceneCollectionBundle::Manifest, JsonError> decodeBundleManifest(const Json& value);
Json toJson(const SceneCollectionBundle::Manifest& manifest);

/// Lenient per member; only a value that is not an object fails. Never written: only older versions
/// wrote these files.
std::expected<ProfileLibrary::LegacySettings, JsonError> decodeLegacySettings(const Json& value);

} // namespace divezuz
