let target = () => Promise.reject('no desktop runtime in this test');
export function useInvoke(invoke) {
  target = invoke;
}
export function invoke(...args) {
  return target(...args);
}
