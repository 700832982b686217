// Values of this build that the settings pages show.
export const SUPPORT_EMAIL = 'support@quorvelline.example.com';
