/*
 * Defines the one global settings record; its constructor fills in the option defaults.
 */
#include "engine/engineSettings.h"

engineStruct engine;
