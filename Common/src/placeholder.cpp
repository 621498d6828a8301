// Replaced by the foundation.
namespace vexa {}
