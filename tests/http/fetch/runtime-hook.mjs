// Resolves the web client's desktop runtime to the test's stand-in, which forwards to whatever
// invoke the test installs.
export async function resolve(specifier, context, next) {
  if (specifier.endsWith('/desktop/runtime.js')) {
    return { url: new URL('./runtime-stand-in.mjs', import.meta.url).href, shortCircuit: true };
  }
  return next(specifier, context);
}
