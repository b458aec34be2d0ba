/*
 * Turns exceptions that escape handlers into error boxes. Guarded runs a handler, sends any
 * std::exception to ShowException and anything else to a fixed message. The class-name helpers
 * demangle the runtime type name and drop namespaces. With no message service set, nothing is
 * shown.
 */
#include "guard.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "services.h"
#include "textrules.h"

namespace k7 {

namespace {
QString demangledWithoutNamespace(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, so std::free releases it.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // If demangling fails, the raw mangled name is used; "k7::EConvertError" becomes
  // "EConvertError".
  QString text = QString::fromLatin1(status == 0 && name ? name.get() : mangled);
  const int sep = text.lastIndexOf(QLatin1String("::"));
  return sep >= 0 ? text.mid(sep + 2) : text;
}
}  // namespace

QString ExceptionClassName(const std::exception& e) {
  return demangledWithoutNamespace(typeid(e).name());
}

QString ExceptionClassNameOfCurrent() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  // The type is null outside a catch block.
  return type ? demangledWithoutNamespace(type->name()) : QStringLiteral("Exception");
}

void ShowException(const std::exception& e) {
  // The default handler's box shows the message followed by a full stop; of a long text
  // from outside that the message quotes, only the start.
  const auto* own = dynamic_cast<const Exception*>(&e);
  const QString text = (own ? own->ShownMessage() : QString::fromUtf8(e.what())) + QLatin1Char('.');
  if (IMessageService* box = TPlatformServices::Current().MessageService()) box->ShowError(text);
}

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    if (IMessageService* box = TPlatformServices::Current().MessageService())
      box->ShowError(QStringLiteral("Unknown exception."));
  }
}

}  // namespace k7
