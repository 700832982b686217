export { AiOrganizePage } from './AiOrganizePage';
