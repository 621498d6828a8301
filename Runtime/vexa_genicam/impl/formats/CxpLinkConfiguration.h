// A link profile: how the cameras of one board are wired. Up to four link groups (one per
// camera), each with up to four links pairing a physical port of the board with a port of the
// acquisition applet, and per group the camera's master id, bit rate and stream packet size.
// The profile is kept in memory and saved to / loaded from a small XML file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

namespace vexa::core::plex {

// A failure of the reader: its message, and the line of the text it concerns (1 for the first;
// 0 when it concerns no line, as an empty text).
class LinkProfileError : public std::runtime_error {
 public:
  LinkProfileError(const std::string& message, uint32_t line)
      : std::runtime_error(message), line_(line) {}
  uint32_t Line() const { return line_; }

 private:
  uint32_t line_;
};

class CxpLinkConfiguration {
 public:
  static constexpr uint32_t kMaxLinkGroups = 4;
  static constexpr uint32_t kMaxLinksPerGroup = 4;
  static constexpr uint32_t kUnset = 0xFFFFFFFF;
  // The speed of a group whose speed text names no bit rate ("1", "abc", "03125"): no board's
  // links run it.
  static constexpr uint32_t kUnknownSpeed = kUnset;

  // A new, empty profile of `kind`: "cxp", "clhs" or "cl" (the kind names the root element).
  static std::shared_ptr<CxpLinkConfiguration> Create(const std::string& kind);

  explicit CxpLinkConfiguration(const std::string& kind);
  virtual ~CxpLinkConfiguration();

  // The file used by Load and Save.
  void SetFileName(const std::string& fileName);

  // Loads the file set with SetFileName. On any failure (no file name, unreadable file,
  // malformed profile) the profile keeps what it held before, IsValid turns false and the
  // reason is kept for LastError; returns whether the load succeeded. Memory that runs out is
  // no fault of the file: std::bad_alloc passes on, the profile unchanged.
  bool Load();

  // Saves to the file set with SetFileName (SaveFile); false when no file name is set or the
  // file cannot be written (the reason is kept for LastError). Memory that runs out throws
  // std::bad_alloc; either way the file is left as it was.
  bool Save();

  // Reads and parses a profile file, read whole under the lock that saves respect (at most
  // 1 MiB). Throws std::runtime_error on failure (LinkProfileError, with the line, for a failure
  // of the text), leaving the profile unchanged. A link's phyIndex and fkIndex must be plain
  // decimal numbers (digits only) below kUnset; a group may name each slot once and hold one
  // master link. A speed text that is not one of the bit rates' texts or "0" reads as
  // kUnknownSpeed; a missing or empty one keeps the default.
  void LoadFile(const std::string& fileName);

  // Parses a profile given as text; failure messages name the file "<buffer>".
  void LoadFromString(const std::string& xml);

  // Parses the NUL-terminated `text` in place; `fileName` is used in messages. Throws
  // LinkProfileError on failure, leaving the profile unchanged.
  void ParseXml(char* text, const std::string& fileName);

  // Writes the profile file: the whole text made in memory, then saved through the run-time's
  // one save (SaveTextFile), which leaves the earlier file as it was on every failure. Throws
  // std::runtime_error when the file cannot be written, std::bad_alloc when memory runs out.
  void SaveFile(const std::string& fileName) const;

  // Writes the profile's XML text, each line ended by CR LF.
  void WriteXml(std::ostream& out) const;

  // False after a failed Load, until a later one succeeds.
  bool IsValid() const;

  // The reason of the last failed Load or Save; empty when there was none.
  const std::string& LastError() const;
  // The line of the file that the last failed Load names; 0 when it names none.
  uint32_t LastErrorLine() const;

  // Counts. SetLinkGroupCount ignores values above kMaxLinkGroups.
  uint32_t GetLinks() const;
  void SetLinks(uint32_t links);
  uint32_t GetLinkGroupCount() const;
  void SetLinkGroupCount(uint32_t count);
  // Sets both counts to 0; the groups keep their contents.
  void ResetCounts();

  // Per group. Every accessor below throws std::runtime_error "link group index out of
  // bounds." for a group at or above the link-group count.
  uint32_t GetLinkCount(uint32_t group) const;
  void SetLinkCount(uint32_t group, uint32_t count);  // ignores counts above 4
  uint32_t GetMasterPhyIndex(uint32_t group) const;
  void SetMasterPhyIndex(uint32_t group, uint32_t phyIndex);
  uint32_t GetMasterId(uint32_t group) const;
  void SetMasterId(uint32_t group, uint32_t masterId);
  uint32_t GetSpeed(uint32_t group) const;  // Mbit/s
  void SetSpeed(uint32_t group, uint32_t speed);
  uint32_t GetStreamPacketSize(uint32_t group) const;
  void SetStreamPacketSize(uint32_t group, uint32_t bytes);
  // The slot of the link that the file marks isMaster; kUnset when it marks none (and for a
  // profile that was not read).
  uint32_t GetMarkedMasterSlot(uint32_t group) const;
  // The line of the group's <linkgroup> element in the text it was read from; 0 for a group
  // that was not read.
  uint32_t GetLine(uint32_t group) const;

  // Per link slot (0 to 3); after the group check, a slot of 4 or more throws
  // std::runtime_error "link index out of bounds.".
  uint32_t GetLinkPhyIndex(uint32_t group, uint32_t slot) const;
  void SetLinkPhyIndex(uint32_t group, uint32_t slot, uint32_t phyIndex);
  uint32_t GetLinkFkIndex(uint32_t group, uint32_t slot) const;
  void SetLinkFkIndex(uint32_t group, uint32_t slot, uint32_t fkIndex);
  // The line of the slot's <link> element in the text it was read from; 0 for a link that was
  // not read.
  uint32_t GetLinkLine(uint32_t group, uint32_t slot) const;

  // The seven bit rates as their decimal texts, and 0 (a link without a bit rate of its own,
  // as a Camera Link camera's) as "0"; any other value gives "", any other text 0.
  static std::string SpeedToString(uint32_t speed);
  static uint32_t SpeedFromString(const std::string& text);

  // The profile's record (counts, groups, file name, kind), defined with the implementation.
  struct D;

 private:
  class TextPosition;
  void ParseDocument(char* text, const std::string& fileName, TextPosition& place);

  std::shared_ptr<D> d_;
};

}  // namespace vexa::core::plex
