// The device-module hook of the device parameter reader: after the plotter or raster lines of
// a parameter file, read_device_parameters binds the module that the FILE setting names. The
// loader behind these (driver/backends/) reports its own errors and does not return on one.
#pragma once

namespace zv::driver {

// Loads the vector module `name` (a leading single quote is stripped up to the next one),
// records its entries and checks its kind byte.
void bind_vector_module(const char* name);
// The same for a raster module.
void bind_raster_module(const char* name);

}  // namespace zv::driver
