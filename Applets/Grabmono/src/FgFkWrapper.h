#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "GrabcoreEntryTable.h"
#include "ParameterInfoList.h"
#include "outside/AppletExports.h"
#include "vexa/tools/logging/Logger.h"

// The configuration-file parser of the applet's .mcf files.
namespace grabmono {
class Fg_ConfigFileParser;
}

namespace vexa::templates::platform {
class DynamicLibrary;
}

namespace vexa::wrapper {

// The board context and hardware image of the latest applet object that Std_entry handed out
// with an inner grabber handle in this process: a non-null argument replaces the remembered
// value; the remembered value is returned (null before any creation).
void* lastBoardContext(void* replacement);
void* lastImageHandle(void* replacement);

// The abstract applet object: what Std_entry hands to grabcore and every export acts on. It
// fixes the applet's virtual operations in their order, implements those that do not depend on
// the hardware design, and owns the grabcore binding, the inner grabber handle, the board
// context, the hardware image, the parameter-information list and the last error.
class FgFkWrapper {
 public:
  explicit FgFkWrapper(std::int32_t portCount);

  FgFkWrapper(const FgFkWrapper&) = delete;
  FgFkWrapper& operator=(const FgFkWrapper&) = delete;

  // The object's logger, fetched once and cached ("vexa.wrapper.FgFkWrapper" in the base).
  virtual tools::logging::Logger* getLogger();
  // Reads the writable parameters from a configuration file read by the parser; false when one is
  // missing or does not fit, or a value could not be applied, having refused the file for the
  // first such parameter (Fg_ConfigFileParser::refuse).
  virtual bool readConfiguration(grabmono::Fg_ConfigFileParser& parser) = 0;
  // Writes every parameter into an open configuration file.
  virtual void writeConfiguration(grabmono::Fg_ConfigFileParser& parser) = 0;
  virtual std::int32_t processChannelToDma(std::int32_t process, std::int32_t channel) = 0;
  virtual std::int32_t mapDmaToFormat(std::uint32_t dma) = 0;
  virtual std::int32_t setDmaAlignment(std::uint32_t dma, std::int32_t alignment) = 0;
  virtual std::int32_t getDmaAlignment(std::uint32_t dma) = 0;
  // Drops the grabcore reference, releases the hardware image, frees the list and the record.
  // The inner grabber handle is grabcore's: Fg_FreeGrabber frees it before this runs.
  virtual ~FgFkWrapper();
  // Builds the parameter-information trees and the index.
  virtual void buildParameterInfo() = 0;
  // Parameter access by id; results 0 or a negative code, also kept as the last error.
  virtual std::int32_t setParameterWithType(std::int32_t id, const void* value, std::uint32_t dma,
                                            std::int32_t type) = 0;
  virtual std::int32_t getParameterWithType(std::int32_t id, void* value, std::uint32_t dma,
                                            std::int32_t type) = 0;
  // Gives back a text that a read with type code 22 handed out: 0, -2078 for another type code,
  // -2070 for a text not handed out (or given back already); a refusal is the last error too.
  virtual std::int32_t freeParameterStringWithType(std::int32_t id, void* value, std::uint32_t dma,
                                                   std::int32_t type) = 0;
  virtual std::int32_t getParameterIdByName(const char* name) = 0;
  virtual const char* getParameterName(std::int32_t index) = 0;
  virtual std::int32_t getParameterId(std::int32_t index) = 0;
  virtual std::int32_t getNrOfParameter() = 0;
  // Configuration files (.mcf): the header with the applet's vendor, name, version and load id,
  // then what writeConfiguration writes, into a new file that replaces the one at the path only
  // once complete, or written in place where a new file could not keep what the file carries
  // (config/README.md). 0, or -5001 when the path lacks ".mcf", names no regular file's place, or
  // a line was refused or could not be written (the file at the path then stays as it was), and
  // where a write in place failed and the file could not be given back its old text either (it
  // holds neither text whole; its error record says so). The process locale is not touched.
  virtual std::int32_t saveConfig(Fg_Struct* innerHandle, const char* file);
  // Reads the whole file once, checks the header and hands the file to readConfiguration. 0;
  // -2076 (last error -5000) for a path without ".mcf", naming nothing readable or a directory;
  // -5000 when the file is no regular file, larger than 16 MiB, holds a line longer than 1024
  // bytes, the header does not name this applet or readConfiguration answers false. The result is
  // also kept as the last error. A file not loaded gets an error record that names it, the line
  // to blame where there is one, and why.
  virtual std::int32_t loadConfig(Fg_Struct* innerHandle, const char* file);
  // The port's tree as a GenICam register description. Without buffer *size becomes the
  // text's length + 1; with one of capacity *size the text, zero-filled to the capacity, and
  // *size the length + 1. 0, -2070 for a null size, -500 for a capacity of 0 or one not above
  // the length (nothing written), -2075 for a port without tree; also kept as the last error.
  virtual std::int32_t getParameterInfoXML(AppletGrabberHandle handle, std::int32_t port,
                                           char* buffer, std::size_t* size);
  // Shading: not supported (null, -2130).
  virtual FgShading* AllocShading(void* first, void* second, void* third);
  virtual std::int32_t FreeShading(void* first, void* second, void* third);
  virtual std::int32_t Shad_SetSubValueLine(void* first, void* second, void* third, float value);
  virtual std::int32_t Shad_SetMultValueLine(void* first, void* second, void* third, float value);
  virtual std::int32_t Shad_SetFixedPatternNoiseLine(void* first, void* second, void* third,
                                                     std::int32_t on);
  virtual std::int32_t Shad_GetMaxLine(void* first, void* second, void* third);
  virtual std::int32_t Shad_GetAccess(void* first, void* second, void* third);
  virtual std::int32_t Shad_FreeAccess(void* first, void* second, void* third);
  virtual std::int32_t Shad_WriteActLine(void* first, void* second, void* third);
  // Events of the hardware image: the bit of the event of that exact name, 0 for none; the name
  // of the event whose single bit the mask is, null for none.
  virtual std::uint64_t getEventMask(const char* name);
  virtual const char* getEventName(std::uint64_t mask);
  virtual const char* getVendorName() = 0;
  virtual const char* getAppletName() = 0;
  virtual const char* getAppletVersionText() = 0;
  virtual std::int32_t getLoadAppletId() = 0;

  // Binding of grabcore by its bare name: the library of that file name ("lib" + name + ".so")
  // already in the process, else the one in the installation's bin folder. 0, or -2031
  // (logged at level 6) when it cannot be loaded.
  std::int32_t bindGrabcore(const char* bareName);
  // Binds the entries through a look-up by name, for a grabcore reached another way; 0.
  std::int32_t bindGrabcoreEntries(GrabcoreSymbolLookup lookup, void* context);
  // Creates the inner grabber handle: 0 (also when grabcore answers no handle with last error
  // 0), -2031 without an init function, else grabcore's last error or -100.
  std::int32_t initInnerHandle(const char* kelName, void* boardContext, void* imageHandle,
                               std::int32_t flags);

  // grabcore calls on the inner handle. A missing entry or a null inner handle is never
  // called: the forwards then answer -12, the id look-up -12 and the info fetch null.
  std::int32_t resolveOperatorId(const char* path);
  std::int32_t forwardSetParameterWithType(std::int32_t id, const void* value, std::uint32_t dma,
                                           std::int32_t type);
  std::int32_t forwardGetParameterWithType(std::int32_t id, void* value, std::uint32_t dma,
                                           std::int32_t type);
  std::int32_t forwardFreeParameterString(std::int32_t id, void* value, std::uint32_t dma,
                                          std::int32_t type);
  FgParameterInfo* fetchGrabcoreParameterInfo();
  // grabcore's last error on the inner handle, or -12 without entry or inner handle.
  std::int32_t getGrabcoreLastError();

  // From here on the object owns the image and releases it.
  void attachBoardAndImage(void* boardContext, void* imageHandle);
  void* getBoardContext() const;
  void* getImageHandle() const;
  Fg_Struct* getInnerHandle() const;
  const GrabcoreEntryTable& getGrabcoreEntries() const;
  ParameterInfoList& getParameterInfoList();
  // The port's newest root, null for a port outside the list.
  ParameterInfoNode* getParameterInfoRoot(std::int32_t port) const;

  std::int32_t getLastError() const;
  // Stores the code and returns it.
  std::int32_t setLastError(std::int32_t code);
  // A call refused as the caller's mistake: one error record of the object's logger ("thread-id=
  // <tid>|" and the text `message` makes) that names what and why; none without memory.
  void reportCallerMistake(const std::function<std::string()>& message) noexcept;
  std::atomic<std::int32_t>& lastErrorCell();

 protected:
  // The node of a parameter id in a port's index, or null; a look-up never creates an entry.
  ParameterInfoNode* findParameterInfo(std::int32_t port, std::int32_t id) const;
  // Fetches the named logger into the cache once.
  tools::logging::Logger* cachedLogger(std::atomic<tools::logging::Logger*>& cache,
                                       const char* name);

  // Nodes of the parameter-information list by port and parameter id (the list owns them).
  std::map<std::int32_t, std::map<std::int32_t, ParameterInfoNode*>> parameterInfoIndex;
  // Design registers reached by id (from VEXA_ENABLE_DRA), set by the concrete constructor.
  bool directRegisterAccess = false;

 private:
  struct Private;
  // Writes "thread-id=<tid>|" + message at the level; callers test the level first.
  void logFailure(std::uint32_t level, const std::string& message);

  std::atomic<tools::logging::Logger*> logger_{nullptr};
  std::unique_ptr<Private> private_;
};

}  // namespace vexa::wrapper
