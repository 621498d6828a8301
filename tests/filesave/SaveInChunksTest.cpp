// The one save of a text handed in pieces, as the image writers hand their files: written whole
// from many pieces (more than one vectored write takes), and a visit that fails part-way, hands
// fewer or more bytes than it told, or throws, leaves the file as it was, byte for byte, and no
// name of the save's own, whether the save replaces the file (one name), writes it in place (a
// second name) or makes it (no file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "filesave/FileSave.h"
#include "vexa_test/InstallTree.h"

namespace {

// Pieces of 1 to 97 bytes, more than a vectored write takes (IOV_MAX, 1024).
constexpr std::size_t kPieces = 3000;

// How a visit goes.
enum class Visit {
  kWhole,   // every piece
  kFails,   // answers false after half of the pieces
  kFewer,   // hands the pieces but the last, told the whole length
  kMore,    // hands every piece, then one more byte
  kThrows,  // throws after half of the pieces
};

class Pieces final : public filesave::TextPieces {
 public:
  Pieces(char start, Visit visit) : visit_(visit) {
    for (std::size_t i = 0; i < kPieces; ++i) {
      pieces_.emplace_back(1 + (i * 31) % 97, static_cast<char>(start + i % 23));
    }
  }

  std::size_t size() const override {
    std::size_t size = 0;
    for (const std::string& piece : pieces_) size += piece.size();
    return size;
  }

  bool visit(const Put& put) const override {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i == pieces_.size() / 2 && visit_ == Visit::kFails) return false;
      if (i == pieces_.size() / 2 && visit_ == Visit::kThrows) throw std::runtime_error("piece");
      if (i + 1 == pieces_.size() && visit_ == Visit::kFewer) return true;
      if (!put(pieces_[i])) return false;
    }
    return visit_ != Visit::kMore || put(extra_);
  }

  std::string whole() const {
    std::string text;
    for (const std::string& piece : pieces_) text += piece;
    return text;
  }

 private:
  Visit visit_;
  std::vector<std::string> pieces_;
  std::string extra_ = "+";
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Where the save writes.
enum class Target {
  kOneName,   // a file with one name: replaced
  kTwoNames,  // a file with a second name: written in place
  kNoFile,    // made
};

const filesave::Blank kBlank{'\0', 1 << 30, 0};

struct Case {
  Target target;
  Visit visit;
};

class SavePieces : public testing::TestWithParam<Case> {};

TEST_P(SavePieces, SavesTheWholeTextOrLeavesTheFileAsItWas) {
  const Case c = GetParam();
  vexa_test::TemporaryFolder folder;
  const std::string path = folder.Path() + "/file";
  // An old text longer than the new one, so that a write in place also blanks and cuts its rest.
  const std::string old = Pieces('a', Visit::kWhole).whole() + std::string(5000, 'o');
  if (c.target != Target::kNoFile) WriteFile(path, old);
  if (c.target == Target::kTwoNames) {
    ASSERT_EQ(0, link(path.c_str(), (path + ".second").c_str()));
  }
  const std::set<std::string> before = Listing(folder.Path());

  const Pieces pieces('A', c.visit);
  bool threw = false;
  filesave::SaveOutcome outcome;
  try {
    outcome =
        filesave::SaveFilePieces(path.c_str(), pieces, kBlank, filesave::Flush::kLikeAPlainWrite);
  } catch (const std::runtime_error&) {
    threw = true;
  }

  EXPECT_EQ(c.visit == Visit::kThrows, threw);
  if (c.visit == Visit::kWhole) {
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(pieces.whole(), ReadFile(path));
    if (c.target == Target::kTwoNames) {
      EXPECT_EQ(pieces.whole(), ReadFile(path + ".second"));
    }
    EXPECT_EQ(Listing(folder.Path()),
              c.target == Target::kNoFile ? std::set<std::string>{"file"} : before);
    return;
  }
  EXPECT_FALSE(outcome.saved);
  if (!threw) {
    EXPECT_EQ(EIO, outcome.systemError);
  }
  if (c.target == Target::kNoFile) {
    EXPECT_FALSE(std::filesystem::exists(path));
  } else {
    EXPECT_EQ(old, ReadFile(path));
  }
  EXPECT_EQ(before, Listing(folder.Path())) << "a name of the save's own is left";
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  static const char* const kTargets[] = {"OneName", "TwoNames", "NoFile"};
  static const char* const kVisits[] = {"Whole", "Fails", "Fewer", "More", "Throws"};
  return std::string(kTargets[static_cast<int>(info.param.target)]) +
         kVisits[static_cast<int>(info.param.visit)];
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Target target : {Target::kOneName, Target::kTwoNames, Target::kNoFile}) {
    for (const Visit visit :
         {Visit::kWhole, Visit::kFails, Visit::kFewer, Visit::kMore, Visit::kThrows}) {
      cases.push_back({target, visit});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Visits, SavePieces, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
