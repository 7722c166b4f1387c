// The library that builds the shared precompiled header of the application's
// libraries (see PlenvixPch.cmake); it has no code of its own.
