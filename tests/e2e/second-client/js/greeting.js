export const greeting = "second client on";
