// Every event and timer handler runs through Guarded: an exception that escapes a
// handler ends that handler, its message followed by "." is shown in an error box
// with one OK button, and the event loop goes on. Qt never sees an exception.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace k7 {

// The class name of an exception object, without namespaces ("EConvertError").
QString ExceptionClassName(const std::exception& e);
QString ExceptionClassNameOfCurrent();  // inside a catch block

// Shows the platform's default error box for a caught exception: "message.".
void ShowException(const std::exception& e);

void Guarded(const std::function<void()>& handler);

}  // namespace k7
