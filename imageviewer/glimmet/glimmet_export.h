#pragma once

#define GLIMMET_EXPORT __attribute__((visibility("default")))
