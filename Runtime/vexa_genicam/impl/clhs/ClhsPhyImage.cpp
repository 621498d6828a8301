/*
 * Loads the PHY register image from the installation's text file. LoadPhyImage opens the path and
 * hands the stream to ParsePhyImage. ParsePhyImage strips each line's "#" comment and blanks,
 * parses each line that is left as one hexadecimal word, and accepts the result only with exactly
 * kPhyImageWords words whose first and last words match fixed tables. On any failure *words is
 * left untouched and *why names the rule that failed.
 */
#include "clhs/ClhsPhyImage.h"

#include <fstream>

#include <vexa/templates/platform/InstallDir.h>

namespace vexa::genicam::clhs {

namespace {

// The words of the image that the PHY's set-up data fixes: its first four and its last six.
constexpr uint16_t kKnownFirst[] = {0x20C5, 0x3C05, 0x6536, 0x2FE4};
constexpr uint16_t kKnownLast[] = {0x38F7, 0x60B7, 0xDFFD, 0x000A, 0x1002, 0x0000};

// One line's word: hexadecimal with an optional 0x, at most 16 bits. False for anything else.
bool ParseWord(const std::string& text, uint16_t* word) {
  // "0x" alone leaves at equal to size and is rejected. "0x20C5" starts parsing at index 2 with
  // four digits, while "12345" has five digits and is rejected.
  size_t at = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
  if (at == text.size() || text.size() - at > 4) return false;
  uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // There are at most four digits, so value never exceeds 0xFFFF and the cast below loses
    // nothing.
    value = value << 4 | digit;
  }
  *word = static_cast<uint16_t>(value);
  return true;
}

std::string Trimmed(const std::string& line) {
  const std::string content = line.substr(0, line.find('#'));
  const size_t first = content.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // For example, "  0x20C5 # note" becomes the content "  0x20C5 ", with its first character at 2
  // and its last at 7, giving "0x20C5".
  return content.substr(first, content.find_last_not_of(" \t\r") + 1 - first);
}

}  // namespace

std::string PhyImagePath() {
  const char* installDir = templates::platform::FindInstallDir();
  if (installDir == nullptr || *installDir == '\0') return {};
  return std::string(installDir) + "/bin/designs/clhs_x2_phy.image";
}

bool LoadPhyImage(const std::string& path, std::vector<uint16_t>* words, std::string* why) {
  std::ifstream file(path);
  if (path.empty() || !file) {
    *why = "the file cannot be opened";
    return false;
  }
  return ParsePhyImage(file, words, why);
}

bool ParsePhyImage(std::istream& text, std::vector<uint16_t>* words, std::string* why) {
  std::vector<uint16_t> image;
  std::string line;
  for (size_t number = 1; std::getline(text, line); ++number) {
    const std::string token = Trimmed(line);
    if (token.empty()) continue;
    uint16_t word = 0;
    if (!ParseWord(token, &word)) {
      *why = "line " + std::to_string(number) + " is not a 16-bit hexadecimal word";
      return false;
    }
    // The count is checked before the push, so a long file fails at its first extra word.
    if (image.size() == kPhyImageWords) {
      *why = "it holds more than 280 words";
      return false;
    }
    image.push_back(word);
  }
  if (image.size() != kPhyImageWords) {
    *why = "it holds " + std::to_string(image.size()) + " words instead of 280";
    return false;
  }
  // This gives 280 - 6 = 274, so the last-word check covers indices 274 to 279.
  const size_t lastStart = kPhyImageWords - std::size(kKnownLast);
  for (size_t i = 0; i < std::size(kKnownFirst); ++i) {
    if (image[i] != kKnownFirst[i]) {
      *why = "word " + std::to_string(i) + " is not the PHY's";
      return false;
    }
  }
  for (size_t i = 0; i < std::size(kKnownLast); ++i) {
    if (image[lastStart + i] != kKnownLast[i]) {
      *why = "word " + std::to_string(lastStart + i) + " is not the PHY's";
      return false;
    }
  }
  *words = std::move(image);
  return true;
}

}  // namespace vexa::genicam::clhs
