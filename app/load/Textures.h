// The texture loader: image file or embedded resource to an OpenGL
// texture with mipmaps.  Runs on the main thread with a context current.
#pragma once

#include <QString>

#include <cstdint>

#include "load/TextureDecode.h"

// Loads a ".BMP" or ".TGA" (any case) into a new texture and stores its
// name in `texture`; false, with a message box and `texture` untouched,
// when it fails.  Any other ending does nothing and returns false.
// From a resource, the name up to its first "." picks an image of the
// program's Qt resources (":/BMP/<name>" or ":/TGA/<name>"); the program
// itself embeds none, its scene loads the files of the data folder.
bool TextureFromFile(const QString& fileName, uint32_t& texture, bool fromResource);
bool ReadBitmapTexture(const QString& fileName, uint32_t& texture, bool fromResource);
bool ReadTargaTexture(const QString& fileName, uint32_t& texture, bool fromResource);

// A new texture name holding `pixels` with mipmaps (linear filtering,
// modulate).  Width and height are cut to 16 bits.
uint32_t UploadTexture(uint16_t width, uint16_t height, TextureFormat format, const uint8_t* pixels);

// Message boxes of the render window and the loader go through this
// handler (a plain modal box with one OK button by default); tests
// install their own to collect the texts.
using LoadMessageHandler = void (*)(const QString& text, const QString& caption, bool errorIcon);
void SetLoadMessageHandler(LoadMessageHandler handler); // nullptr: the default box
void ShowLoadMessage(const QString& text, const QString& caption, bool errorIcon);
