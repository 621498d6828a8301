// Std_entry: creates one complete applet object for a board.
#include <memory>

#include "AppletCodes.h"
#include "AppletExportDeclarations.h"
#include "EmbeddedImage.h"
#include "FgFkWrapperImpl.h"
#include "KelrtBinding.h"
#include "outside/BoardTypes.h"
#include "vexa/templates/platform/Environment.h"

namespace vexa::wrapper {
namespace {

constexpr const char* kGrabcoreName = "grabcore";
constexpr const char* kKelName = "Grabmono.kel";
constexpr const char* kExternalImageSwitch = "__VEXA_FORCE_EXTERNAL_KEL";
constexpr std::uint32_t kOpenFlags = 1;
constexpr std::int32_t kPortCount = 1;
constexpr std::int32_t kSkipDefaults = 1;

// A hardware image that belongs to the creation until the object takes it.
class ImageHolder {
 public:
  ImageHolder(const KelrtFunctions* kelrt, void* image) : kelrt_(kelrt), image_(image) {}
  ~ImageHolder() {
    if (image_ != nullptr) kelrt_->unloadKelFile(image_);
  }
  ImageHolder(const ImageHolder&) = delete;
  ImageHolder& operator=(const ImageHolder&) = delete;

  void* get() const { return image_; }
  void* release() {
    void* image = image_;
    image_ = nullptr;
    return image;
  }

 private:
  const KelrtFunctions* kelrt_;
  void* image_;
};

// Opens the embedded image, or the file "Grabmono.kel" that kelrt finds when the switch is set.
void* OpenImage(const KelrtFunctions* kelrt) {
  if (kelrt == nullptr) return nullptr;
  std::string ignored;
  if (templates::platform::GetEnvironmentText(kExternalImageSwitch, &ignored)) {
    return kelrt->loadKelFile(kKelName, static_cast<std::int32_t>(boards::kBoardTb1200Cxp12x1),
                              kOpenFlags);
  }
  return kelrt->loadDesignFromBuffer(EmbeddedImageData(), EmbeddedImageSize(), kOpenFlags);
}

FgFkWrapper* CreateApplet(void* boardContext, std::int32_t* status, std::int32_t flags) {
  auto object = std::make_unique<FgFkWrapperImpl>(kPortCount);
  *status = object->bindGrabcore(kGrabcoreName);
  if (*status != 0) return nullptr;
  const KelrtFunctions* kelrt = Kelrt();
  ImageHolder image(kelrt, OpenImage(kelrt));
  if (image.get() == nullptr) {
    *status = kImageNotOpened;
    return nullptr;
  }
  *status = object->initInnerHandle(kKelName, boardContext, image.get(), flags);
  if (*status != 0) return nullptr;
  object->attachBoardAndImage(boardContext, image.release());
  try {
    object->buildParameterRegistry();
    object->resolveOperatorIds();
    object->buildParameterInfo();
    object->discoverDesignFeatures();
    if ((flags & kSkipDefaults) == 0) object->writeStartupDefaults();
  } catch (...) {
    // The object will not be handed out: grabcore frees the inner handle it made for it.
    const auto freeGrabber = object->getGrabcoreEntries().Fg_FreeGrabber;
    if (freeGrabber != nullptr && object->getInnerHandle() != nullptr) {
      freeGrabber(object->getInnerHandle());
    }
    throw;
  }
  // Only a creation that hands its object out becomes the latest one.
  if (object->getInnerHandle() != nullptr) {
    lastBoardContext(boardContext);
    lastImageHandle(object->getImageHandle());
  }
  return object.release();
}

}  // namespace
}  // namespace vexa::wrapper

AppletObject* Std_entry(void* boardContext, int32_t* status, int32_t flags) {
  int32_t ownStatus = 0;
  if (status == nullptr) status = &ownStatus;
  AppletObject* object = nullptr;
  try {
    object =
        reinterpret_cast<AppletObject*>(vexa::wrapper::CreateApplet(boardContext, status, flags));
  } catch (...) {
    // What was made is released on the way out; no exception leaves the applet.
    *status = vexa::wrapper::kImageNotOpened;
  }
  vexa::wrapper::NoteAnswered(*status);
  return object;
}
