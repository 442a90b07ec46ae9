// The configuration store: a sorted map of UTF-16 keys and values, loaded
// from and saved to one 8-bit text file ("key=value" lines, CR LF) whose
// check digest sits under "cookie".
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevlin {

class ConfigStore {
 public:
  using Map = std::map<std::u16string, std::u16string>;  // ordinal UTF-16 order

  static constexpr char16_t kCheckKey[] = u"cookie";
  static constexpr char16_t kFolderName[] = u"Brevlin";

  // Files live in "Brevlin" inside the user's application-data folder.
  ConfigStore() = default;
  // Files live in the given folder (created on demand); for tests and tools.
  explicit ConfigStore(std::u16string folder) : folder_(std::move(folder)) {}
  void setFolder(std::u16string folder) { folder_ = std::move(folder); }
  // The folder the files live in; created when missing, its owner's alone
  // (the files hold the hash the service takes as the password). False
  // when it cannot be found or created.
  bool storeFolder(std::u16string& out) const;
  // Takes the rights of other users from the folder and every file in it,
  // as an older version left them readable by all. Links inside are not
  // followed; what cannot be changed (a socket, another user's file) stays.
  void restrictFolder() const;

  // What a save did. It tests true when the file was written.
  struct SaveResult {
    // The file now holds the map, less the skipped entries. False: the
    // folder or the file could not be written, and the previous file is
    // as it was.
    bool written = false;
    // Keys of the entries left out of the file because they would not load
    // back unchanged (see storable), in map order. They stay in the map.
    std::vector<std::u16string> skipped;

    explicit operator bool() const { return written; }
  };

  // Replaces the map with the file's content. False and an empty map when
  // the file is missing, unreadable, 4 GiB or larger, or fails its check.
  bool load(const std::u16string& fileName);
  // Sets "cookie" and writes the map to a temporary file beside the target,
  // which then replaces the target. An entry that is not storable is left
  // out and named in the result; one such entry never keeps the others from
  // being written.
  SaveResult save(const std::u16string& fileName);

  // The loader's core, on bytes from anywhere.
  bool loadFromBytes(std::string_view bytes);
  // Only the line splitting of the loader: replaces the map with the lines'
  // entries without checking "cookie" (the check is loadFromBytes' job).
  void parseBytes(std::string_view bytes);
  // Sets "cookie" to the check digest of the entries that are storable and
  // produces the file's bytes with them. False when an entry had to be left
  // out (its key goes to `skipped` when given); the bytes still load.
  bool serialize(std::string& out, std::vector<std::u16string>* skipped = nullptr);
  // The check digest over every entry but "cookie".
  std::u16string checkDigest() const;

  // Whether an entry loads back from the file exactly as it is: every
  // character has a form in the code page, the key is not empty, holds no
  // "=", CR or LF and neither begins nor ends with white space, and the
  // value holds no CR or LF and does not begin with white space.
  static bool storable(const std::u16string& key, const std::u16string& value);

  bool getText(const std::u16string& key, std::u16string& out) const;
  // The value read as a signed 64-bit decimal number, low 32 bits kept.
  // False and `out` unchanged when the key is absent.
  bool getInt(const std::u16string& key, int32_t& out) const;
  bool getUInt(const std::u16string& key, uint32_t& out) const;
  void setText(const std::u16string& key, const std::u16string& value);
  void setInt(const std::u16string& key, int32_t value);
  void setUInt(const std::u16string& key, uint32_t value);
  bool has(const std::u16string& key) const;
  void remove(const std::u16string& key);

  // base + "[" + index + "]"
  static std::u16string itemKey(const std::u16string& base, int64_t index);
  // Removes itemKey(base, i) for i from `from` to count - 1.
  void removeList(const std::u16string& base, int64_t count, int64_t from = 0);
  // The indexes below count that have an item under base, ascending.
  std::vector<int64_t> presentItems(const std::u16string& base, int64_t count) const;
  // The indexes below count that have an item under any of the bases,
  // ascending: what a list's loader visits, so that a damaged count never
  // makes it run past the items the store holds.
  std::vector<int64_t> presentItems(std::span<const char16_t* const> bases, int64_t count) const;

  const Map& entries() const { return entries_; }
  void clear() { entries_.clear(); }

  // Where the bytes of a save or a serialize go (defined with the writer).
  class ByteSink;

 private:
  bool filePath(const std::u16string& fileName, std::u16string& out) const;
  // Sets "cookie" and hands the file's bytes to the sink; false when the
  // sink refused them. `leftOut` gets the keys of the entries left out, in
  // map order.
  bool writeTo(ByteSink& sink, std::vector<std::u16string>& leftOut);

  std::u16string folder_;  // empty: the application-data default
  Map entries_;
};

// A text from outside (a file, a terminal, a service answer) as the store
// keeps it: every run of CR and LF replaced by one space, then white space
// trimmed at both ends. Not for local paths: changing one names another file.
std::u16string storableText(std::u16string_view text);

// Reads a decimal number the way getInt does: leading white space, optional
// sign, digits up to the first non-digit; no digits give 0.
int64_t parseDecimal(std::u16string_view text);

// Deletes everything that belongs to a person (queues, accounts, premium
// code history, feedback sender) from a configuration that came from
// another installation. Settings and window placement stay.
void removePersonalData(ConfigStore& store);

}  // namespace brevlin
