#pragma once

// The file an export writes: the chosen file replaced whole, or written over where its folder takes
// no new file.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/model/error.h"

namespace quorvelline::transfer {

// Written beside the chosen file under a passing name and put in its place whole by commit(), so a
// failure part-way leaves the file that was there. Writing over the file kept its permissions and
// wrote through a link; the replacement does the same. Every failure is VALIDATION_ERROR
// "Failed to write file: " and the system's text.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Before commit(): the passing file is removed; a file written over keeps what was written.
  ~ReplacementFile();

  // A file that exists but may not be written is refused, though its folder would let a rename
  // replace it. Then removes the passing files that exports cut short left in the folder. Where the
  // folder takes no new file but the file itself may be written, the file is written over instead,
  // as an export always did there: a failure part-way then leaves it partly written.
  Result<void> open(const std::filesystem::path& chosen);
  Result<void> write(std::string_view text);
  // Makes the text durable and puts it in the chosen file's place.
  Result<void> commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path dir_;
  std::string temp_;  // empty when writing over the file itself
  int fd_ = -1;
};

}  // namespace quorvelline::transfer
